#!/usr/bin/env bash
# demo.sh BIN: runs each scene in this folder with the programs in BIN. A scene that fails ends the demo.
# Scenes get $bin and a scratch folder $work, which also holds their settings; their background jobs end with them.
set -euo pipefail
shopt -s nullglob

bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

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

for scene in "$(dirname "$0")"/*.scene; do
    echo "== $(basename "$scene" .scene)"
    (
        trap end_jobs EXIT
        source "$scene"
    )
done
echo "The demo is over."
