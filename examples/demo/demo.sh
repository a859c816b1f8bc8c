#!/usr/bin/env bash
# demo.sh BIN: runs each scene in this folder with the programs in BIN. A scene that fails ends the demo.
# Scenes get $bin and a scratch folder $work, which also holds their settings; their background jobs end with them.
set -euo pipefail
shopt -s nullglob

bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sound system keeps a folder in the temporary folder for each configuration folder, so that goes with it too.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data TMPDIR=$work

end_jobs() {
    jobs -p | xargs -r kill 2>/dev/null || true
    wait
}

# Starts the fake servers for the calling scene and sets a variable, such as $messaging_server, for each.
start_loopback_service() {
    local announcements line
    announcements=$(mktemp -u -p "$work")
    mkfifo "$announcements"
    "$bin/loopback_service" >"$announcements" &
    while read -r line; do
        [[ $line == ready ]] && return
        declare -g "$line"
    done <"$announcements"
    echo "The loopback service did not start." >&2
    return 1
}

declare -A commands reports processes

# start_program USER COMMAND...: runs a user's program, which reads commands and prints reports, one a line.
start_program() {
    local user=$1 pipes to from
    shift
    pipes=$(mktemp -d -p "$work")
    mkfifo "$pipes/in" "$pipes/out"
    "$@" <"$pipes/in" >"$pipes/out" &
    processes[$user]=$!
    exec {to}>"$pipes/in" {from}<"$pipes/out"
    commands[$user]=$to reports[$user]=$from
}

# tell USER COMMAND
tell() {
    printf '%-6s> %s\n' "$1" "$2"
    # Written from a subshell, so that a program that has gone ends only that, not the scene without a word.
    (echo "$2" >&"${commands[$1]}") 2>/dev/null || { echo "$1 is no longer running" >&2 && return 1; }
}

# expect USER TEXT...: shows what the client prints until it has printed each of the texts.
expect() {
    local user=$1 line text seen=""
    shift
    for text; do
        until [[ $seen == *"$text"* ]]; do
            read -r -t 30 -u "${reports[$user]}" line || { echo "$user never reported '$text'" >&2 && return 1; }
            printf '%-6s| %s\n' "$user" "$line"
            seen+=$line$'\n'
        done
    done
}

for scene in "$(dirname "$0")"/*.scene; do
    echo "== $(basename "$scene" .scene)"
    (
        trap end_jobs EXIT
        source "$scene"
    )
done
echo "The demo is over."
