#!/bin/sh
# Builds tests/subproject, which pulls the source tree in with
# add_subdirectory, and checks that it builds the library alone (no
# command, tests, manual pages, package or benchmarks, no GoogleTest looked
# for, nothing installed) and that the example linked against it writes
# exactly the text that the command writes.
#
# Usage: check_subproject.sh CMAKE SOURCE_DIR CXX BINARY
set -eu
cmake=$1 source=$2 cxx=$3 binary=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-subproject.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
problem() {
    printf 'check_subproject: %s\n' "$*" >&2
    failures=$((failures + 1))
}

build=$work/build
if ! "$cmake" -S "$source/tests/subproject" -B "$build" -DTARNWICK_SOURCE_DIR="$source" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release >"$work/build.log" 2>&1 ||
    ! "$cmake" --build "$build" -j 2 >>"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    problem "the subproject does not build"
    exit 1
fi

"$cmake" --build "$build" --target help >"$work/targets"
for target in tarnwick unit_tests library_tests man_pages example package library_bench; do
    if grep -qE "^\.\.\. $target( |$)" "$work/targets"; then
        problem "the subproject's build has the target $target"
    fi
done
if grep -q '^GTest_DIR\|^benchmark_DIR' "$build/CMakeCache.txt"; then
    problem "the subproject's build looked for GoogleTest or the benchmark library"
fi
[ ! -e "$build/tarnwick/CTestTestfile.cmake" ] || problem "the subproject's build has tests"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null 2>&1 || :
[ -z "$(find "$work/prefix" -type f 2>/dev/null)" ] || problem "the subproject installs tarnwick's files"

head -c 20011 /dev/urandom >"$work/data.bin"
chmod 644 "$work/data.bin"
(cd "$work" && "$binary" data.bin A) >"$work/expected.txt"
if ! "$build/roundtrip" <"$work/data.bin" >"$work/written.txt"; then
    problem "the example linked in the subproject does not round-trip"
elif ! cmp -s "$work/written.txt" "$work/expected.txt"; then
    problem "the example linked in the subproject writes other text than the command"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check_subproject: the library alone, linked and round-tripping"
