#!/usr/bin/env bash
# readme_by_hand.sh SESSION...: in a folder that extract_readme.sh has filled, with loopback_service running as the
# README starts it, tries the examples as the README's hand section says. For each SESSION it starts the programs of
# SESSION.sh, one a line, each naming its user after the program, and types each line of SESSION.typed,
# "USER: COMMAND", into USER's program once the line before it has done its work, which it knows for each command.
set -euo pipefail

declare -A input output kind seen sent ended
programs=()
trap '((${#programs[@]} == 0)) || kill "${programs[@]}" 2>/dev/null || true' EXIT
trap 'exit 1' INT TERM HUP

# expect USER TEXT: waits until USER's program has printed one line with TEXT more than this script has waited for.
expect() {
    local key="$1 $2" count deadline=$((SECONDS + 30))
    seen[$key]=$((${seen[$key]:-0} + 1))
    until count=$(grep -cF -- "$2" "${output[$1]}") && ((count >= seen[$key])); do
        ((SECONDS < deadline)) || { echo "$1 never printed '$2'. It printed:" && cat "${output[$1]}" && exit 1; }
        sleep 0.05
    done
}

# start SESSION LINE: runs a line of SESSION.sh, and waits until its user is online.
start() {
    [[ $2 =~ /(messaging_client|softphone)\ ([a-z]+)\  ]] || { echo "No program and user in: $2" && exit 1; }
    local user=${BASH_REMATCH[2]} to
    kind[$user]=${BASH_REMATCH[1]} output[$user]=$1.$user.out
    mkfifo "$1.$user.in"
    bash -c "$2" <"$1.$user.in" >"${output[$user]}" 2>&1 &
    programs+=("$!")
    ended[$user]=$!
    exec {to}>"$1.$user.in"
    input[$user]=$to
    if [[ ${kind[$user]} == softphone ]]; then expect "$user" "logged in"; else expect "$user" "online as $user"; fi
}

# the_other USER: the one user of the session that is not USER.
the_other() {
    local user
    for user in "${!input[@]}"; do [[ $user == "$1" ]] || echo "$user"; done
}

# obey USER COMMAND [WORD [REST]]: types the command into USER's program, and waits for what it does.
obey() {
    local user=$1 command=$2 word=${3:-} rest=${4:-} other
    other=$(the_other "$user")
    # A file goes over a direct connection, which the first message made.
    [[ $command != send ]] || expect "$user" "connected directly to $word"
    printf '%s\n' "$command${word:+ $word}${rest:+ $rest}" >&"${input[$user]}"
    case ${kind[$user]}:$command in
        messaging_client:say) expect "$word" "$user says: $rest" ;;
        messaging_client:status) expect "$other" "$user has the status: $word${rest:+ $rest}" ;;
        messaging_client:send) expect "$word" "$user offers the file" && sent[$user]=$rest ;;
        messaging_client:receive)
            expect "$user" ": transferred"
            expect "$word" ": transferred"
            cmp "${sent[$word]}" "$rest"
            ;;
        softphone:call) expect "$word" "call from" && expect "$user" "state 4:" ;;
        softphone:answer) expect "$user" "state 6:" && expect "$other" "state 6:" ;;
        # A change of the call is done once the one who asked for it is connected again, or held: the peer hears of
        # it as it begins, and what is typed next, a tone say, would go out while the sound is being set up again.
        softphone:video)
            expect "$user" "video media started" && expect "$other" "video media started" && expect "$user" "state 6:"
            ;;
        softphone:hold) expect "$other" "the peer has put the call on hold" && expect "$user" "state 7:" ;;
        softphone:resume) expect "$other" "the peer has resumed the call" && expect "$user" "state 6:" ;;
        softphone:dtmf) expect "$other" "the peer pressed $word" ;;
        softphone:text) expect "$other" "the peer writes: $word${rest:+ $rest}" && expect "$user" "text delivered" ;;
        softphone:hangup) expect "$user" "hung up here" && expect "$other" "hung up by the peer" ;;
        *:quit)
            if [[ ${kind[$user]} == softphone ]]; then expect "$user" "service stopped"; else expect "$user" "logged off"; fi
            wait "${ended[$user]}" || { echo "$user's program ended with $?. It printed:" && cat "${output[$user]}" && exit 1; }
            ;;
        *) echo "This check knows no command '$command' of the ${kind[$user]}" && exit 1 ;;
    esac
}

for session; do
    input=() output=() kind=() seen=() sent=()
    while read -r line; do start "$session" "$line"; done <"$session.sh"
    while IFS=': ' read -r user command word rest; do
        obey "$user" "$command" "$word" "$rest"
    done <"$session.typed"
done
