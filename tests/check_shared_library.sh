#!/bin/sh
# Builds the source tree as a shared library (-DBUILD_SHARED_LIBS=ON),
# installs it into a temporary prefix and checks what a shared build
# promises: the library exports the public interface alone (every exported
# symbol names a type or function of include/tarnwick/), no reference
# kernel is shipped, the installed binary runs without LD_LIBRARY_PATH, and
# the library example builds and runs against it.
#
# Usage: check_shared_library.sh CMAKE SOURCE_DIR CXX
set -eu
cmake=$1 source=$2 cxx=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-shared.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
problem() {
    printf 'check_shared_library: %s\n' "$*" >&2
    failures=$((failures + 1))
}
run_logged() {
    log=$1
    shift
    "$@" >>"$work/$log" 2>&1 || { cat "$work/$log" >&2; exit 1; }
}

run_logged build.log "$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_SHARED_LIBS=ON -DTARNWICK_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
run_logged build.log "$cmake" --build "$work/build" -j 2
run_logged build.log "$cmake" --install "$work/build" --prefix "$work/prefix"

library=$(find "$work/prefix" -name 'libtarnwick.so.*' -type f)
[ -n "$library" ] || { problem "no libtarnwick.so installed"; exit 1; }
binary=$work/prefix/bin/tarnwick

# The types the installed public headers define (not those they only
# declare, as a class's private state), and every word of the headers.
headers=$work/prefix/include/tarnwick
sed -n 's/.*\(class\|struct\|enum class\) \(TARNWICK_API \)\{0,1\}\([A-Za-z_][A-Za-z_0-9]*\)[^;]*$/\3/p' \
    "$headers"/*.hpp | sort -u >"$work/types"
cat "$headers"/*.hpp | tr -cs 'A-Za-z_0-9' '\n' | sort -u >"$work/words"

# Every exported symbol is tarnwick::TYPE::...::NAME(...) or its type
# information, with each TYPE a public type and NAME a word of the headers
# (an operator counts as the word "operator").
nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt >"$work/exported"
while IFS= read -r symbol; do
    qualified=$(printf '%s\n' "$symbol" | sed -e 's/^\(typeinfo for \|typeinfo name for \|vtable for \)//' \
        -e 's/(.*//' -e 's/\[abi:[^]]*\]//g' -e 's/~//' -e 's/operator[^A-Za-z_0-9]*$/operator/')
    public=yes
    case $qualified in tarnwick::*) ;; *) public=no ;; esac
    scopes=$(printf '%s\n' "${qualified#tarnwick::}" | tr -s ':' '\n')
    last=$(printf '%s\n' "$scopes" | tail -n 1)
    for scope in $(printf '%s\n' "$scopes" | sed '$d'); do
        grep -qxF "$scope" "$work/types" || public=no
    done
    grep -qxF "$last" "$work/words" || public=no
    [ "$public" = yes ] || problem "exported but not public: $symbol"
done <"$work/exported"
for symbol in 'tarnwick::encode[abi:cxx11](' 'tarnwick::decode(' 'tarnwick::Decoder::next(' \
    'tarnwick::Encoder::feed(' 'tarnwick::library_version('; do
    grep -qF "$symbol" "$work/exported" || problem "not exported: $symbol"
done
if nm -C "$library" | grep -q reference_kernel; then
    problem "the installed library holds the reference kernel"
fi

# The binary uses the installed library, found from where the binary lies.
readelf -d "$binary" | grep -q 'NEEDED.*libtarnwick\.so' ||
    problem "the installed binary does not use the shared library"
mkdir "$work/trip"
if ! (
    cd "$work/trip" &&
        printf 'abc\000\377 and more bytes\n' >data.bin &&
        env -u LD_LIBRARY_PATH "$binary" data.bin A TO data.txt &&
        env -u LD_LIBRARY_PATH "$binary" data.txt TO copy.bin >/dev/null &&
        cmp -s data.bin copy.bin
); then
    problem "the installed binary does not run and round-trip without LD_LIBRARY_PATH"
fi

# The example, against the installed shared library.
if "$cmake" -S "$source/examples/library" -B "$work/example" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" >"$work/example.log" 2>&1 &&
    "$cmake" --build "$work/example" >>"$work/example.log" 2>&1; then
    head -c 10007 /dev/urandom >"$work/data.bin"
    "$work/example/roundtrip" <"$work/data.bin" >/dev/null ||
        problem "the example does not round-trip with the shared library"
else
    cat "$work/example.log" >&2
    problem "the example does not build against the shared library"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check_shared_library: $(wc -l <"$work/exported") exported symbols, all public; the binary runs"
