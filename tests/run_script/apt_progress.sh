#!/usr/bin/env bash
# apt_progress.sh RUN: the progress that ./run shows of a download counts each package once, also where apt-get tries
# a package's download again and prints its "Get:" line anew.
set -euo pipefail
# shellcheck disable=SC1090 # the function alone, since ./run does its command when it is read
source <(sed -n '/^apt_progress() {$/,/^}$/p' "$1")

fetched=$(apt_progress '^(Need to get|Fetched) ' '^Get:' 1 fetching <<'APT'
0 upgraded, 2 newly installed, 0 to remove and 0 not upgraded.
Need to get 21.6 kB of archives.
Get:1 http://deb.debian.org/debian bookworm/main amd64 microsocks amd64 1.0.3-2 [10.8 kB]
Ign:1 http://deb.debian.org/debian bookworm/main amd64 microsocks amd64 1.0.3-2
Get:1 http://deb.debian.org/debian bookworm/main amd64 microsocks amd64 1.0.3-2 [10.8 kB]
Ign:1 http://deb.debian.org/debian bookworm/main amd64 microsocks amd64 1.0.3-2
Get:1 http://deb.debian.org/debian bookworm/main amd64 microsocks amd64 1.0.3-2 [10.8 kB]
Get:2 http://deb.debian.org/debian bookworm/main amd64 stund amd64 0.97~dfsg-2.1 [10.8 kB]
Fetched 21.6 kB in 3s (7 kB/s)
APT
)
expected='Need to get 21.6 kB of archives.
fetching 50%
fetching 100%
Fetched 21.6 kB in 3s (7 kB/s)'
if [[ $fetched != "$expected" ]]; then
    printf 'apt_progress showed:\n%s\nrather than:\n%s\n' "$fetched" "$expected" >&2
    exit 1
fi
