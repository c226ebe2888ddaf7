#!/bin/sh
# Installs the build into a temporary prefix, or packages it, and checks what
# comes out.
#
# Usage: check_install.sh CMAKE BUILD_DIR CONFIG BINDIR MANDIR SOURCE_DIR VERSION MODE
#   BINDIR, MANDIR  the install directories, relative to the prefix
#   SOURCE_DIR      where the page sources are
#   VERSION         the project's version, which everything installed gives
#   MODE            install: the installed binary runs and the pages are the
#                            sources, compressed with gzip -9n; --version,
#                            the header, the CMake package and tarnwick.pc
#                            give VERSION;
#                   lint:    man -l renders each installed page, and groff or
#                            mandoc lints it, without a warning;
#                   package: CPack builds a .deb of VERSION with its
#                            dependencies.
# Exits 77 (skipped) when a tool that lint or package needs is missing.
# TARNWICK_EMULATOR, when set, is the command that runs a cross build's
# binary (qemu and its options); TARNWICK_LIBRARY the file name of the
# library the build installs (libtarnwick.a when unset, libtarnwick.so.*
# in a shared build); TARNWICK_MAIL_MODULE, in a build with the mail
# reader, the path of its module under the prefix, which the installed
# binary then loads for MAIL.
set -eu

cmake=$1
build=$2
config=$3
bindir=$4
mandir=$5
source_dir=$6
version=$7
mode=$8

pages="tarnwick.1 tarnwick.5"
emulator=${TARNWICK_EMULATOR:-}
library=${TARNWICK_LIBRARY:-libtarnwick.a}
mail_module=${TARNWICK_MAIL_MODULE:-}
failures=0

problem() {
    printf 'check_install: %s\n' "$*" >&2
    failures=$((failures + 1))
}
skip() {
    printf 'check_install: skipped: %s\n' "$*"
    exit 77
}
finish() {
    if [ "$failures" -ne 0 ]; then
        printf 'check_install: %d problem(s)\n' "$failures" >&2
        exit 1
    fi
    printf 'check_install: %s: all well\n' "$mode"
    exit 0
}
have() {
    command -v "$1" >/dev/null 2>&1
}

case $bindir in /*) skip "the binary directory $bindir is absolute" ;; esac
case $mandir in /*) skip "the manual directory $mandir is absolute" ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

install_into_prefix() {
    set -- --install "$build" --prefix "$prefix"
    if [ -n "$config" ]; then set -- "$@" --config "$config"; fi
    if ! "$cmake" "$@" >"$work/install.log" 2>&1; then
        cat "$work/install.log" >&2
        problem "cmake --install failed"
        finish
    fi
}

# Debian's name for the architecture of an ELF binary, from its header:
# the class (32 or 64 bits), the byte order and the machine.
debian_arch_of() {
    # shellcheck disable=SC2046 # one argument per byte
    set -- $(od -An -tu1 -j4 -N2 "$1") $(od -An -tu1 -j18 -N2 "$1")
    if [ "$2" = 1 ]; then machine=$(($3 + 256 * $4)); else machine=$((256 * $3 + $4)); fi
    case $1.$machine in
    2.62) echo amd64 ;;
    1.3) echo i386 ;;
    2.183) echo arm64 ;;
    1.40) echo armhf ;;
    2.22) echo s390x ;;
    *) echo "unknown (ELF class $1, machine $machine)" ;;
    esac
}

section_of() {
    printf '%s\n' "${1##*.}"
}

check_installed() {
    install_into_prefix
    binary=$prefix/$bindir/tarnwick
    if [ ! -x "$binary" ]; then
        problem "no executable $binary"
        finish
    fi

    printed=$($emulator "$binary" --version) || problem "$binary --version failed"
    case $printed in
    "tarnwick $version "*) ;;
    *) problem "$binary --version printed '$printed', not version $version" ;;
    esac

    # A round trip through the installed binary.
    mkdir "$work/trip"
    (
        cd "$work/trip"
        printf 'abc\000\377 and more bytes\n' >data.bin
        $emulator "$binary" data.bin A TO data.txt &&
            $emulator "$binary" data.txt TO copy.bin >/dev/null &&
            cmp -s data.bin copy.bin
    ) || problem "the installed binary does not encode and decode a file"

    expected=$binary
    if [ -n "$mail_module" ]; then
        expected="$expected
$prefix/$mail_module"
        # A mail with one attachment, through the installed module.
        mkdir "$work/mail"
        (
            cd "$work/mail"
            printf '%s\n' 'MIME-Version: 1.0' 'Content-Type: application/octet-stream; name="abc.bin"' \
                'Content-Transfer-Encoding: base64' '' 'YWJj' >mail.eml
            $emulator "$binary" mail.eml MAIL >/dev/null && [ "$(cat abc.bin)" = abc ]
        ) || problem "the installed binary does not read mail with the installed module"
    fi
    for page in $pages; do
        installed=$prefix/$mandir/man$(section_of "$page")/$page.gz
        expected="$expected
$installed"
        if [ ! -f "$installed" ]; then
            problem "no $installed"
            continue
        fi
        if ! gzip -dc "$installed" | cmp -s - "$source_dir/$page"; then
            problem "$installed is not $page compressed"
        fi
        # gzip -n: no file name (flag 0x08) and no time stamp in the header.
        # shellcheck disable=SC2046 # one argument per byte
        set -- $(od -An -tu1 -N8 "$installed")
        if [ "$1 $2" != "31 139" ] || [ $(($4 & 8)) -ne 0 ] || [ "$5$6$7$8" != 0000 ]; then
            problem "$installed does not have the header of gzip -n"
        fi
    done

    # The library: its headers, the archive or the shared library, the
    # CMake package and the pkg-config file, all under the library
    # directory but the headers.
    # The headers: those of the source tree and the two the build makes.
    for header in "$source_dir"/../include/tarnwick/*.hpp export.hpp version.hpp; do
        expected="$expected
$prefix/include/tarnwick/${header##*/}"
    done
    grep -qxF "#define TARNWICK_VERSION_STRING \"$version\"" "$prefix/include/tarnwick/version.hpp" ||
        problem "the installed tarnwick/version.hpp does not give version $version"
    archive=$(find "$prefix" -name "$library")
    [ -n "$archive" ] || problem "no $library installed"
    libdir=$(dirname "${archive:-$prefix/lib/none}")
    # The reference kernel is the tests' yardstick, not part of the library.
    if [ -n "$archive" ] && nm -C "$archive" 2>/dev/null | grep -q reference_kernel; then
        problem "the installed library holds the reference kernel"
    fi
    # A shared library comes with the link that the linker finds.
    case $library in
    *.so.*) [ -e "$libdir/libtarnwick.so" ] || problem "no libtarnwick.so link installed" ;;
    esac
    targets_config=$(printf '%s' "${config:-noconfig}" | tr '[:upper:]' '[:lower:]')
    for file in "$library" pkgconfig/tarnwick.pc cmake/tarnwick/tarnwickConfig.cmake \
        cmake/tarnwick/tarnwickConfigVersion.cmake cmake/tarnwick/tarnwickTargets.cmake \
        "cmake/tarnwick/tarnwickTargets-$targets_config.cmake"; do
        expected="$expected
$libdir/$file"
    done

    grep -qxF "Version: $version" "$libdir/pkgconfig/tarnwick.pc" ||
        problem "the installed tarnwick.pc does not give version $version"
    grep -qF "set(PACKAGE_VERSION \"$version\")" "$libdir/cmake/tarnwick/tarnwickConfigVersion.cmake" ||
        problem "the installed CMake package does not give version $version"

    # Nothing else is installed.
    find "$prefix" -type f | sort >"$work/installed"
    printf '%s\n' "$expected" | sort >"$work/expected"
    if ! cmp -s "$work/installed" "$work/expected"; then
        problem "installed files differ from what was expected:
$(diff "$work/expected" "$work/installed" || :)"
    fi
    finish
}

check_lint() {
    have man || skip "man is not installed"
    have groff || have mandoc || skip "neither groff nor mandoc is installed"
    install_into_prefix
    for page in $pages; do
        installed=$prefix/$mandir/man$(section_of "$page")/$page.gz
        if ! LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings=w -l "$installed" \
            >"$work/rendered" 2>"$work/warnings"; then
            problem "man -l $installed failed"
        fi
        if [ -s "$work/warnings" ]; then
            problem "man -l $installed warns: $(cat "$work/warnings")"
        fi
        if ! grep -q '^NAME' "$work/rendered" || ! grep -q 'tarnwick' "$work/rendered"; then
            problem "man -l $installed rendered no page"
        fi
        if have groff; then
            if ! gzip -dc "$installed" | groff -ww -z -man >"$work/lint" 2>&1 || [ -s "$work/lint" ]; then
                problem "groff -ww -z -man $page: $(cat "$work/lint")"
            fi
        fi
        if have mandoc; then
            if ! gzip -dc "$installed" | mandoc -T lint -W warning >"$work/lint" 2>&1 ||
                [ -s "$work/lint" ]; then
                problem "mandoc -T lint $page: $(cat "$work/lint")"
            fi
        fi
    done
    finish
}

check_package() {
    cpack=$(dirname "$cmake")/cpack
    [ -x "$cpack" ] || cpack=$(command -v cpack) || skip "cpack is not installed"
    have dpkg-deb || skip "dpkg-deb is not installed"
    have dpkg-shlibdeps || skip "dpkg-shlibdeps (package dpkg-dev) is not installed"

    set -- --config "$build/CPackConfig.cmake" -G DEB -B "$work/package"
    if [ -n "$config" ]; then set -- "$@" -C "$config"; fi
    if ! "$cpack" "$@" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log" >&2
        problem "cpack failed"
        finish
    fi
    set -- "$work"/package/*.deb
    if [ $# -ne 1 ] || [ ! -f "$1" ]; then
        problem "cpack made no single .deb: $*"
        finish
    fi
    deb=$1

    [ "$(dpkg-deb -f "$deb" Package)" = tarnwick ] || problem "the package is not named tarnwick"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
        problem "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || problem "the package's section is not utils"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || problem "the package has no maintainer"
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || problem "the package has no description"
    case $(dpkg-deb -f "$deb" Depends) in
    *libc6*) ;;
    *) problem "the package's dependencies were not computed: '$(dpkg-deb -f "$deb" Depends)'" ;;
    esac

    dpkg-deb -x "$deb" "$work/unpacked"
    arch=$(debian_arch_of "$work/unpacked/usr/bin/tarnwick")
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
        problem "the package says Architecture: $(dpkg-deb -f "$deb" Architecture), its binary is for $arch"

    dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
    for file in ./usr/bin/tarnwick ./usr/share/man/man1/tarnwick.1.gz ./usr/share/man/man5/tarnwick.5.gz \
        ./usr/include/tarnwick/tarnwick.hpp ${mail_module:+"./usr/$mail_module"}; do
        grep -qxF "$file" "$work/contents" || problem "the package lacks $file"
    done

    $emulator "$work/unpacked/usr/bin/tarnwick" --version >/dev/null ||
        problem "the packaged binary does not run"
    finish
}

case $mode in
install) check_installed ;;
lint) check_lint ;;
package) check_package ;;
*)
    problem "unknown mode $mode"
    finish
    ;;
esac
