#!/usr/bin/env bash
# check.sh BUILD LIBDIR: installs the build into a scratch prefix and uses it as an application developer would.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
examples=$here/../../examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix libdir=$work/prefix/$2
export PKG_CONFIG_PATH=$libdir/pkgconfig XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work

cmake --install "$1" --prefix "$prefix" >/dev/null
test -s "$prefix/share/vokla/sounds/ringback.wav"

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
