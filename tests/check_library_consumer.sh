#!/bin/sh
# Installs the build into a temporary prefix and builds the example under
# examples/library against it, as a program outside the tree would: once
# with find_package, once with pkg-config. Each must round-trip bytes and
# write exactly the text that the command writes for the same file. A
# build of it in C++17 must stop, and its first error must be the headers'
# own message that they need C++20. A static library must be
# position-independent: it links whole into a shared object.
#
# Usage: check_library_consumer.sh CMAKE BUILD_DIR CONFIG SOURCE_DIR CXX BINARY
set -eu
cmake=$1 build=$2 config=$3 source=$4 cxx=$5 binary=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
problem() {
    printf 'check_library_consumer: %s\n' "$*" >&2
    failures=$((failures + 1))
}

"$cmake" --install "$build" --config "$config" --prefix "$work/prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }

pc_dir=$(dirname "$(find "$work/prefix" -name tarnwick.pc)")
libdir=$(dirname "$pc_dir")
head -c 100003 /dev/urandom >"$work/data.bin"
chmod 644 "$work/data.bin"
(cd "$work" && "$binary" data.bin A) >"$work/expected.txt"

# Runs one build of the example on the data and compares its text; a
# shared library is found in the prefix, as a program installed with it
# would be told.
check_example() {
    how=$1 program=$2
    if ! LD_LIBRARY_PATH=$libdir "$program" <"$work/data.bin" >"$work/$how.txt"; then
        problem "the example built with $how does not round-trip"
    elif ! cmp -s "$work/$how.txt" "$work/expected.txt"; then
        problem "the example built with $how writes other text than the command"
    fi
}

if "$cmake" -S "$source/examples/library" -B "$work/with-cmake" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" >"$work/cmake.log" 2>&1 &&
    "$cmake" --build "$work/with-cmake" >>"$work/cmake.log" 2>&1; then
    check_example find_package "$work/with-cmake/roundtrip"
else
    cat "$work/cmake.log" >&2
    problem "the example does not build with find_package"
fi

if command -v pkg-config >/dev/null; then
    # shellcheck disable=SC2046 # the flags are words
    if "$cxx" -std=c++20 -o "$work/with-pkg-config" "$source/examples/library/roundtrip.cpp" \
        $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs tarnwick); then
        check_example pkg-config "$work/with-pkg-config"
    else
        problem "the example does not build with pkg-config"
    fi
else
    problem "pkg-config is not installed"
fi

if "$cxx" -std=c++17 -fsyntax-only -I"$work/prefix/include" \
    "$source/examples/library/roundtrip.cpp" >"$work/c++17.log" 2>&1; then
    problem "the headers compile in C++17"
elif ! grep -m 1 'error' "$work/c++17.log" | grep -qF "tarnwick's headers need C++20"; then
    cat "$work/c++17.log" >&2
    problem "a C++17 build does not stop first at the headers' message"
fi

archive=$(find "$work/prefix" -name libtarnwick.a)
if [ -n "$archive" ] && ! "$cxx" -shared -o "$work/libwhole.so" -Wl,--whole-archive "$archive" \
    -Wl,--no-whole-archive >"$work/pic.log" 2>&1; then
    cat "$work/pic.log" >&2
    problem "the static library does not link into a shared object: not position-independent"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check_library_consumer: find_package and pkg-config builds round-trip; C++17 is refused"
