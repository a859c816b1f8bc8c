#!/usr/bin/env bash
# check.sh BUILD LIBDIR: installs the build into a scratch prefix and uses it as an application developer would.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
examples=$here/../../examples
work=$(mktemp -d)
# The sound system's JACK client, which a program loads when it uses the sound card, as the README's login does, keeps
# a database in a folder whose place is fixed. It goes with this script, unless it was there before.
jack_database=/dev/shm/jack_db-$(id -u)
[[ ! -e $jack_database ]] || jack_database=""
# What runs in the background, which ends with this script, also when it is interrupted.
started=()
trap '((${#started[@]} == 0)) || kill "${started[@]}" 2>/dev/null; rm -rf "$work" $jack_database' EXIT
trap 'exit 1' INT TERM HUP
# A timeout is given --foreground, which leaves the program in this script's process group: there Ctrl-C reaches it,
# where this script would wait for it before ending.
prefix=$work/prefix libdir=$work/prefix/$2
# The programs' own scratch files, such as the softphone's settings, go into the work folder too.
export PKG_CONFIG_PATH=$libdir/pkgconfig XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work TMPDIR=$work

cmake --install "$1" --prefix "$prefix" >/dev/null
test -s "$prefix/share/vokla/sounds/ringback.wav"

# said_all TEXT LINE...: fails, showing TEXT, unless each LINE is a whole line of it.
said_all() {
    local line
    for line in "${@:2}"; do
        grep -qxF "$line" <<<"$1" || { echo "$1" && echo "It never said '$line'" && return 1; }
    done
}

echo "The examples, through pkg-config"
cc -std=c11 -Wall -Werror -o "$work/softphone" "$examples"/softphone/*.c $(pkg-config --cflags --libs vokla)
c++ -std=c++20 -o "$work/messaging_client" "$examples"/messaging_client/*.cpp $(pkg-config --cflags --libs VKTPLite)
for example in softphone messaging_client; do
    LD_LIBRARY_PATH=$libdir "$work/$example" --help >/dev/null
done

echo "Both libraries in one process, through the CMake package"
cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -D "CMAKE_PREFIX_PATH=$prefix" >/dev/null
cmake --build "$work/consumer"
DEVAR_MICROPHONE=tone:400 DEVAR_SPEAKER=null DEVAR_CAMERA=pattern "$work/consumer/both_libraries" "$work"

echo "loopback_service --help explains, and starts nothing"
timeout --foreground 10 "$1/bin/loopback_service" --help | grep -q '^usage: loopback_service '

# Sets a variable, such as $sip_server, for each server that loopback_service announces.
mkfifo "$work/servers"
"$1/bin/loopback_service" >"$work/servers" &
started+=("$!")
exec {announcements}<"$work/servers"
while read -r -t 30 line <&"$announcements" && [[ $line != ready ]]; do declare "$line"; done
[[ $line == ready ]] || { echo "loopback_service did not start" && exit 1; }

echo "loopback_service refuses a place that is no NAME=PORT, or a second place for one server, and starts nothing"
# The second place is a port that the running one holds, which a loopback_service that took it could not bind.
taken=${messaging_server#*:}
for places in "sip_server" "stun_server=3478" "sip_server=65536" "sip_server=$taken sip_server=$taken"; do
    read -r -a arguments <<<"$places"
    said=$(timeout --foreground 10 "$1/bin/loopback_service" "${arguments[@]}" 2>&1) && status=0 || status=$?
    ((status == 2)) && grep -q '^usage: loopback_service ' <<<"$said" || { echo "$places: $status, $said" && exit 1; }
done

echo "The messaging client says what it waits for, and what to check where no server answers"
# Nothing listens at a peer port while no client runs. The client quits at the end of its input, so it is given
# input that stays open and says nothing.
silent=${first_peer_port#*:}
mkfifo "$work/no_commands"
exec {no_commands}<>"$work/no_commands"
said=$(LD_LIBRARY_PATH=$libdir timeout --foreground 60 "$work/messaging_client" carol 127.0.0.1 "$silent" \
    "${second_peer_port#*:}" "$silent" <&"$no_commands" 2>&1) &&
    { echo "The messaging client logged on where no server is: $said" && exit 1; }
said_all "$said" "connecting to 127.0.0.1:$silent" "no answer yet from 127.0.0.1:$silent" \
    "cannot log on (VKTP.PortSelectorTimeout): no messaging server answered at 127.0.0.1:$silent: check HOST and PORT"

echo "The messaging client can be quit while a server that never answers holds its logon"
said=$(LD_LIBRARY_PATH=$libdir timeout --foreground 5 "$work/messaging_client" carol "${silent_server%:*}" \
    "${silent_server#*:}" <<<quit 2>&1) || { echo "The messaging client did not quit at once: $said" && exit 1; }
said_all "$said" "logged off"

echo "The README's first programs and its hand section, as it gives them, against loopback_service started as it says"
readme=$work/readme
mkdir -p "$readme/build"
ln -s "$(realpath "$1")" "$readme/build/release"
"$here/extract_readme.sh" "$here/../../README.md" "$readme"
# The hand section sends it.
cp "$here/../../README.md" "$readme"
# They name fixed ports, so they run in a network namespace of their own where this user may make one, and otherwise
# on this machine's loopback, where those ports must be free.
session=(bash "$here/readme_session.sh")
for wrapper in "unshare --net" "unshare --user --map-root-user --net"; do
    read -r -a wrapping <<<"$wrapper"
    if "${wrapping[@]}" ip link set lo up 2>/dev/null; then
        session=("${wrapping[@]}" "${session[@]}" --own-network)
        break
    fi
done
(cd "$readme" && HOME=$readme timeout --foreground 120 "${session[@]}") >"$readme/said" 2>&1 ||
    { cat "$readme/said" && exit 1; }
said_all "$(<"$readme/said")" "logged in" "online as carol" "logged off" "ring after a second"

echo "The README's logon says what it waits for, and fails where no server answers"
said=$(cd "$readme" && timeout --foreground 60 ./logon carol 127.0.0.1 "$silent" 2>&1) &&
    { echo "The README's logon did not fail where no server is: $said" && exit 1; }
said_all "$said" "connecting to 127.0.0.1:$silent" "no answer yet from 127.0.0.1:$silent" \
    "cannot log on as carol at 127.0.0.1:$silent (VKTP.PortSelectorTimeout): check HOST and PORT, and USER"

echo "The README's login says where it failed, and what to check"
sed "s/^CsServerPortStr = .*/CsServerPortStr = $silent/" "$readme/phone.ini" >"$readme/silent.ini"
said=$(cd "$readme" && timeout --foreground 60 ./login "$readme/silent.ini" alice good 2>&1) &&
    { echo "The README's login did not fail where no server is: $said" && exit 1; }
said_all "$said" "logging in as alice at the SIP server that $readme/silent.ini names" \
    "the login as alice keeps failing at the SIP server that $readme/silent.ini names: check its CsUserSipDomain and CsServerPortStr, and the cookie"

echo "The softphone leaves nothing behind where it runs, nor beside itself"
mkdir "$work/phone"
mkfifo "$work/phone.in" "$work/phone.out"
(cd "$work/phone" && DEVAR_MICROPHONE=tone:400 DEVAR_SPEAKER=null DEVAR_CAMERA=pattern LD_LIBRARY_PATH=$libdir \
    exec timeout 60 "$work/softphone" alice good "$sip_server" "$prefix/share/vokla/sounds") \
    <"$work/phone.in" >"$work/phone.out" &
phone=$!
started+=("$phone")
exec {to_phone}>"$work/phone.in" {from_phone}<"$work/phone.out"
while read -r -t 30 line <&"$from_phone" && [[ $line != "logged in" ]]; do :; done
[[ $line == "logged in" ]] || { echo "The softphone did not log in" && exit 1; }
echo quit >&"$to_phone"
wait "$phone"
[[ -z $(ls -A "$work/phone") && ! -e $work/logs ]] || { echo "The softphone left:" "$work"/phone/* "$work"/logs && exit 1; }

# The outermost name of everything that a library exports: "JXFString" for "vtable for JXFString".
exported_names() {
    nm --dynamic --defined-only --demangle --format=just-symbols "$libdir/lib$1.so" |
        sed -E 's/^.* (for|to) //; s/^(void|bool) //; s/[^A-Za-z0-9_].*//' | sort -u
}

# check_exports LIBRARY FOLDER...: fails for each exported name that the library's public headers do not hold.
check_exports() {
    local declared strays
    declared=$(cd "$prefix/include" && grep -rhoE '[A-Za-z_][A-Za-z0-9_]*' "${@:2}" | grep -vxE 'std|boost' | sort -u)
    strays=$(comm -23 <(exported_names "$1") <(echo "$declared"))
    [[ -z $strays ]] || { echo "lib$1 exports more than its interface:" $strays && return 1; }
}

echo "Nothing but the public interface is exported"
check_exports vokla vokla
check_exports VKTPLite vktp jxf
check_exports JXFFoundation jxf
