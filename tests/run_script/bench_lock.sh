#!/usr/bin/env bash
# bench_lock.sh RUN: a second ./run bench with the same build folder is refused while the first measures, and runs
# once the first has ended.
set -euo pipefail
# shellcheck disable=SC1090 # the function alone, since ./run does its command when it is read
source <(sed -n '/^bench_lock() {$/,/^}$/p' "$1")

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
lock=$folder/bench.lock
# The first run's hold on the lock, through a descriptor of its own.
exec {first}>"$lock"
flock -n "$first"
if (bench_lock "$lock") 2>"$folder/said"; then
    echo "a second run went on while the first held the lock" >&2
    exit 1
fi
grep -q "another ./run bench is measuring in $folder: two at once" "$folder/said"
exec {first}>&-
(bench_lock "$lock") || {
    echo "a run was refused after the first had ended" >&2
    exit 1
}
