#!/usr/bin/env bash
# extract_readme.sh MARKDOWN FOLDER: writes out the code blocks of MARKDOWN, so that a test uses the text that users
# read. A block whose opening fence names a file after its language (```c login.c) becomes that file in FOLDER; the
# lines of the ```sh blocks become FOLDER/commands.sh, in their order.
set -euo pipefail

mkdir -p "$2"
: >"$2/commands.sh"
awk -v folder="$2" '
    /^```/ && target != "" { close(target); target = ""; next }
    /^```sh$/ { target = folder "/commands.sh"; next }
    /^```[a-z+]+ [^ ]+$/ { split($0, words, " "); target = folder "/" words[2]; printf "" >target; next }
    target != "" { print >>target }
' "$1"
