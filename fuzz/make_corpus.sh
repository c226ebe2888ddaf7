#!/usr/bin/env bash
# Remakes the seed corpus in fuzz/corpus/ with a built tarnwick:
#   fuzz/make_corpus.sh path/to/tarnwick
# Encodings come from the binary itself; the classic-form and damaged texts
# are written here by hand or made from those encodings. The files are
# committed; this script only documents and repeats how they were made.
set -euo pipefail
tarnwick=$(realpath "${1:?usage: make_corpus.sh path/to/tarnwick}")
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

rm -rf "$corpus"
mkdir -p "$corpus"/{fuzz_decode,fuzz_roundtrip,fuzz_args,fuzz_kernels}
dec=$corpus/fuzz_decode rt=$corpus/fuzz_roundtrip
args=$corpus/fuzz_args kern=$corpus/fuzz_kernels

# Deterministic bytes: n bytes of a byte counter stepped by k.
bytes() { LC_ALL=C awk -v n="$1" -v k="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%c", (i * k + 7) % 256 }'; }
enc() { "$tarnwick" "$1" A; }

# Files to encode.
: > empty.bin
printf 'a' > one.bin
printf 'abc' > abc.txt
bytes 44 1 > b44.bin
bytes 45 3 > b45.bin
bytes 46 5 > b46.bin
bytes 90 7 > b90.bin
bytes 256 1 > all.bin
bytes 1000 131 > b1000.bin
head -c 120 /dev/zero > zeros.bin
printf '\377\377\377' > ff3.bin
cp "$here/../examples/hello.txt" hello.txt

# --- fuzz_decode: text in, as a decode run reads it ---
for f in empty.bin one.bin abc.txt b44.bin b45.bin b46.bin b90.bin all.bin zeros.bin ff3.bin \
    hello.txt; do
  enc "$f" > "$dec/enc-${f%.*}"
done
enc b1000.bin > "$dec/enc-b1000"
{ echo "From: someone"; echo; enc abc.txt; echo "-- between --"; enc b46.bin; echo "trailer"; } \
  > "$dec/two-sections-with-junk"
{ enc one.bin; enc one.bin; } > "$dec/same-name-twice"
{ enc abc.txt; enc hello.txt; enc empty.bin; } > "$dec/three-sections"

# Classic form, by hand: no checksum column, a space or a grave accent for
# zero, no size line. "hello\n" and "abc".
printf 'begin 644 hello.txt\n&:&5L;&\\*\n`\nend\n' > "$dec/classic-hello"
printf 'begin 644 abc.txt\n#86)C\n \nend\n' > "$dec/classic-space-end"
printf 'begin 644 abc.txt\r\n#86)CF\r\n``\r\nend\r\nsize 3\r\n' > "$dec/crlf"
printf 'begin 644 zero.bin\n#    \n \nend\n' > "$dec/classic-spaces-for-zero"
printf 'begin 644 caret\n#~~~~\n``\nend\nsize 3\n' > "$dec/tilde"
printf 'begin 644 tab\n\t\n``\nend\nsize 41\n' > "$dec/tab-line"
printf 'begin 644 nul\n#8\0006)CF\n``\nend\n' > "$dec/nul-in-line"
printf 'begin 644 high\n#\200\377\240\340F\n``\nend\n' > "$dec/high-bytes"
printf 'begin 644 \n#86)CF\n``\nend\n' > "$dec/begin-without-name"
printf 'begin 6x4 name\n``\nend\n' > "$dec/begin-bad-mode"
printf 'beginning of text\n begin 644 indented\n>begin 644 quoted\n' > "$dec/no-begin"
printf 'begin 644 ../../escape\n#86)CF\n``\nend\nsize 3\n' > "$dec/name-dotdot-path"
printf 'begin 644 /abs/escape\n#86)CF\n``\nend\nsize 3\n' > "$dec/name-absolute"
printf 'begin 644 ..\n``\nend\n' > "$dec/name-dotdot"
printf 'begin 644 .\n``\nend\n' > "$dec/name-dot"
printf 'begin 644 x\n#86)CF\n``\nend\nsize 1234567890123456789012345678901234567890\n' \
  > "$dec/size-40-digits"
printf 'begin 644 x\n#86)CF\n``\nend\nsize -3\n' > "$dec/size-negative"
printf 'begin 644 x\n#86)CF\n``\nend\nsize\n' > "$dec/size-without-number"
# shellcheck disable=SC2016 # the backquotes are the zero-length line
printf 'begin 644 x\n#86)CF\n``\nend\nbegin 644 y\n#86)CF\n``\nend\nsize 3\n' \
  > "$dec/begin-in-place-of-size"

# Damaged encodings.
enc b90.bin | sed '4s/.$/!/' > "$dec/damaged-checksum"
enc b1000.bin | sed '5s/^M/L/' > "$dec/damaged-length"
enc b1000.bin | sed '6s/.$//' > "$dec/damaged-lost-checksum"
enc b90.bin | sed '/^``$/d' > "$dec/missing-zero-length-line"
enc b90.bin | sed '/^end$/d' > "$dec/missing-end"
enc b90.bin | sed 's/^size .*/size 91/' > "$dec/wrong-size"
enc b90.bin | head -c 100 > "$dec/truncated"
enc b46.bin | head -c -1 > "$dec/last-line-without-lf"
enc b1000.bin | sed '3s/\(.\{20\}\)./\1 /; 7s/`/ /g' > "$dec/damaged-spaces"

# Long lines: 79, 80, 255 and 256 characters, and a long begin line.
line() { awk -v n="$1" -v c="$2" 'BEGIN { s = ""; for (i = 0; i < n; i++) s = s c; print s }'; }
{ echo 'begin 644 long'; line 79 M; line 80 M; line 255 M; line 256 M; echo '``'; echo end; } \
  > "$dec/long-lines"
{ printf 'begin 644 '; line 100 n; echo '#86)CF'; echo '``'; echo end; echo size 3; } \
  > "$dec/long-begin-line"
{ echo 'begin 644 length63'; printf '_'; line 90 '!'; echo '``'; echo end; } > "$dec/length-63"

# --- fuzz_roundtrip: a file, then four bytes that seed its name, mode and block splits ---
for f in empty.bin one.bin abc.txt b44.bin b45.bin b46.bin b90.bin all.bin b1000.bin zeros.bin \
    ff3.bin; do
  { cat "$f"; printf '\001\002\003\004'; } > "$rt/${f%.*}"
done

# --- fuzz_args: a typed line (last byte even) or items split by NUL (odd) ---
typed() { printf '%s\000' "$1" > "$args/$2"; }
items() { { printf '%b' "$1"; printf '\001'; } > "$args/$2"; }
typed 'picture.png A TO picture.txt' typed-encode
typed 'picture.txt TO restored/' typed-decode
typed 'FILE="a b" TO=out/' typed-quoted-keys
typed 'x dest "work:pic txt" "unclosed' typed-unclosed-quote
typed '"" A ENCODE X decode file=f' typed-empty-word
typed $'\ta\v\f\rb  c ' typed-white-space
typed 'tar.gz A Name=" a b " Base64 TO -' typed-name-and-kind
items 'pic.iff\000A\000TO\000work:pic.txt' items-encode
items 'FILE\000FILE\000TO\000DEST' items-keyword-values
items 'TO=\000x' items-empty-to
items 'a\000b' items-two-files
items 'to\000' items-dangling-keyword
items 'FiLe=x=y\000DeSt=z\000a' items-mixed-case
items 'A\000name\000dir.tar\000BASE64\000TO=x\000classic' items-name-and-kinds

# --- fuzz_kernels: text or bytes, then skew, line limit and form bytes ---
kernel_seed() { { cat; printf '\003\040\000%b' "$2"; } > "$kern/$1"; }
enc b1000.bin | sed -n '3,/^``$/p' | kernel_seed full-lines '\000'
enc all.bin | sed -n '3,/^``$/p' | sed '3s/.$/!/' | kernel_seed checksum-off '\000'
enc b1000.bin | sed -n '3,/^``$/p' | sed 's/`/ /g' | kernel_seed spaces-for-zero '\000'
enc zeros.bin | sed -n '3,/^``$/p' | sed '2s/`/~/' | kernel_seed tilde '\000'
bytes 450 17 | kernel_seed bytes-to-encode-and-damage '\001'
