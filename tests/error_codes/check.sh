#!/usr/bin/env bash
# check.sh SOURCE COMPILER...: builds the sources that define error codes, with a program that makes an error of each
# code's text, optimised whole by each compiler, and fails when such an error is the code.
set -euo pipefail

source=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
defining=("$source/messaging/jxfFoundation/source/JXFError.cpp" "$source/messaging/VKTPLite/source/support/VKTPErrors.cpp"
          "$source/messaging/vhttp/source/VHTTPErrors.cpp")

# Each source names a code's text once, `JXF_ERROR_CODE_TEXT(name, "TEXT");`, and gives it to the code,
# `... CODE = name;` (perhaps on a line of its own).
pairs() {
    sed -E ':joined; /=$/ { N; s/=\n +/= /; b joined }' "$1" |
        sed -nE 's/^JXF_ERROR_CODE_TEXT\(([A-Za-z0-9]+), ("[^"]+")\);$/text \1 \2/p; s/^const void\* const ([A-Za-z0-9_:]+) = ([A-Za-z0-9]+);$/code \2 \1/p' |
        awk '$1 == "text" { text[$2] = $3 } $1 == "code" { printf "        {%s, %s},\n", $3, text[$2] }'
}
{
    printf '#include <cstdio>\n\n#include "jxf_fixture/ErrorCodes.h"\n#include "vhttp/VHTTP.h"\n#include "vktp/VKTPErrors.h"\n\n'
    printf 'int main() {\n    const jxf_fixture::CodeAndText codes[] = {\n'
    for file in "${defining[@]}"; do pairs "$file"; done
    printf '    };\n    const auto wrong = jxf_fixture::codesNotTheirOwn(codes);\n'
    printf '    for (const auto& text : wrong) std::printf("An error made from \\"%%s\\" is that code.\\n", text.c_str());\n'
    printf '    std::printf("%%zu codes\\n", std::size(codes));\n    return wrong.empty() ? 0 : 1;\n}\n'
} >"$work/codes.cpp"
count=$(grep -c '^        {' "$work/codes.cpp")
[[ $count -ge 60 ]] || { echo "Only $count codes found in the sources; has their form changed?"; exit 1; }

failed=0
for compiler in "$@"; do
    echo "$compiler:"
    "$compiler" -std=c++20 -O2 -flto -I"$source/messaging/jxfFoundation/include" -I"$source/messaging/VKTPLite/include" \
        -I"$source/messaging/vhttp/include" -I"$source/testing/jxf_fixture/include" "$work/codes.cpp" "${defining[@]}" \
        -o "$work/codes"
    "$work/codes" || failed=1
done
exit $failed
