#!/usr/bin/env bash
# readme_session.sh [--own-network]: in a folder that extract_readme.sh has filled, starts loopback_service with the
# README's command line, and runs the README's commands against it: its first programs, then its hand section. With
# --own-network it is alone in a network namespace, whose loopback it brings up.
set -euo pipefail

[[ ${1:-} != --own-network ]] || ip link set lo up
# The README's one line, as its words.
[[ $(wc -l <loopback_service.sh) == 1 ]] || { echo "The README starts loopback_service in more lines" && exit 1; }
read -r -a start <loopback_service.sh
mkfifo servers
"${start[@]}" >servers &
# shellcheck disable=SC2064 # the number is known now
trap "kill $! 2>/dev/null" EXIT
trap 'exit 1' INT TERM HUP
exec {announcements}<servers
while read -r -t 30 line <&"$announcements" && [[ $line != ready ]]; do :; done
[[ $line == ready ]] || { echo "loopback_service did not start as the README says" && exit 1; }
bash -euo pipefail commands.sh
bash "$(dirname "$0")/readme_by_hand.sh" messaging_clients softphones
