#!/usr/bin/env bash
# Measures tarnwick against the classic uuencode/uudecode, against cat, and
# its repair lines against par2, in one hyperfine run so that machine noise affects every command alike, and
# prints the medians, the ratios against their targets, peak resident sizes
# and the kernel microbenchmarks.
#
#   bench/run.sh                 # from anywhere; needs root or sudo for apt-get
#
# Environment: BASELINE (another tarnwick binary, say an older build, timed
# beside this one in the same run), RUNS (hyperfine runs per command, default 10),
# STARTUP_RUNS (runs per command of the startup rows, default 1000), BUILD_DIR
# (default <repo>/build-bench; the build without SIMD kernels goes to
# BUILD_DIR-nosimd), JOBS (build jobs, default 6: the machine is shared),
# SIZE_MIB (default 256), MAIL_MIB (the attachment of the MAIL rows, default
# 64), ENC_CORES (the three cores that the rows encoding a file on three
# threads, and their references, are pinned to; default 0-2), KEEP=1 keeps
# the temporary directory. To keep other
# work off the measured cores, pin the whole run: taskset -c 6,7 bench/run.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
build_nosimd=$build-nosimd
runs=${RUNS:-10}
startup_runs=${STARTUP_RUNS:-1000}
jobs=${JOBS:-6}
size_mib=${SIZE_MIB:-256}
enc_cores=${ENC_CORES:-0-2}
mail_mib=${MAIL_MIB:-64}

# --- tools -----------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v uuencode >/dev/null && command -v uudecode >/dev/null || missing+=(sharutils)
[ -x /usr/bin/time ] || missing+=(time)
command -v python3 >/dev/null || missing+=(python3)
command -v mpack >/dev/null || missing+=(mpack)
command -v par2 >/dev/null || missing+=(par2)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# --- build -----------------------------------------------------------------
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target tarnwick >/dev/null
targets=$(cmake --build "$build" --target help)
if [[ $targets == *kernel_bench* ]]; then
    cmake --build "$build" -j"$jobs" --target kernel_bench library_bench >/dev/null
fi
tarnwick=$build/src/tarnwick
# The same program with the portable kernel only, as on a machine without SIMD.
cmake -S "$root" -B "$build_nosimd" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
    -DTARNWICK_SIMD=OFF >/dev/null
cmake --build "$build_nosimd" -j"$jobs" --target tarnwick >/dev/null
nosimd=$build_nosimd/src/tarnwick

# --- inputs, on tmpfs when there is one -------------------------------------
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/tarnwick-bench.XXXXXX")
# A copy of big.bin on the build directory's filesystem, normally a disk's,
# for the *_disk encoding rows, read from its page cache. tmpfs hands a
# read its file 4 KiB page by page, which here made `cat` of the file 1.4
# to 2.7 times slower than from a disk filesystem's page cache; every
# encoder that reads the file pays that.
disk=$(mktemp -d "$build/input.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] || rm -rf "$work" "$disk"; }
trap cleanup EXIT
mkdir "$work/out"
cd "$work"

head -c "$((size_mib << 20))" /dev/urandom >big.bin
cp big.bin "$disk/big.bin"
sync "$disk/big.bin"
"$tarnwick" big.bin A >big.txt
if ! { uudecode -o check.bin big.txt && cmp -s check.bin big.bin; }; then
    echo "uudecode does not read tarnwick's text back: no fair comparison" >&2
    exit 1
fi
rm check.bin
if ! { "$tarnwick" big.txt TO out/ && cmp -s out/big.bin big.bin; }; then
    echo "tarnwick does not decode its own text back" >&2
    exit 1
fi
if ! { "$nosimd" big.bin A | cmp -s - big.txt && "$nosimd" big.txt TO out/ && cmp -s out/big.bin big.bin; }; then
    echo "the build without SIMD does not give the same text and bytes" >&2
    exit 1
fi

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc --all) CPUs, $(nproc) of them for this run"
echo "SIMD: $(grep -m1 -o -w -E 'avx2|avx512vbmi|gfni' /proc/cpuinfo | sort -u | tr '\n' ' ')"
echo "Inputs: big.bin $(stat -c %s big.bin) bytes, big.txt $(stat -c %s big.txt) bytes, in $work ($(stat -f -c %T "$work"));"
echo "        the copy of big.bin for the *_disk rows in $disk ($(stat -f -c %T "$disk"))"
echo

# The same bytes as a base64 section, as `uuencode -m` writes it, and as
# bare base64 lines for `base64 -d`.
uuencode -m big.bin big.bin >big.b64
sed '1d;$d' big.b64 >big.raw64
# And as classic text, as uuencode writes it.
uuencode big.bin big.bin >big.uu
if ! { "$tarnwick" big.b64 TO out/ && cmp -s out/big.bin big.bin; }; then
    echo "tarnwick does not decode the base64 section back" >&2
    exit 1
fi

# The same bytes as classic text, as sharutils writes it (the grave accent
# for 0): decoding it should cost what decoding tarnwick's own text costs.
uuencode big.bin big.bin >big.uu
if ! { "$tarnwick" big.uu TO out/ && cmp -s out/big.bin big.bin; }; then
    echo "tarnwick does not decode the classic text back" >&2
    exit 1
fi
rm out/big.bin

# CLASSIC and BASE64 write exactly what uuencode and uuencode -m write (up
# to "====", then the size line).
if ! { cmp -s <("$tarnwick" big.bin A CLASSIC) <(uuencode big.bin big.bin) &&
    cmp -s <("$tarnwick" big.bin A BASE64 | sed '$d') big.b64; }; then
    echo "CLASSIC or BASE64 does not write what uuencode writes" >&2
    exit 1
fi

# MAIL: a random attachment as mpack sends it, one base64 MIME part, beside
# the same file as a base64 section (`uuencode -m`) decoded without MAIL.
head -c "$((mail_mib << 20))" /dev/urandom >attachment.bin
mpack -m 0 -s attachment -o attachment.eml attachment.bin
uuencode -m attachment.bin attachment.bin >attachment.b64
mkdir -p out/mail out/mail_b64
if ! { "$tarnwick" attachment.eml MAIL TO out/mail/ && cmp -s out/mail/attachment.bin attachment.bin; }; then
    echo "tarnwick does not decode the mail's attachment back" >&2
    exit 1
fi

# LIST of many sections: 2,000 of one name of 253 bytes (whose NAME.10 is too
# long for the system, so that most are refused at once) beside 2,000 of
# distinct short names; and for memory, 1M unfinished sections of one name
# and 200k of distinct names, beside decoding the same to /dev/null.
python3 - <<'PY'
long = "n" * 253
with open("long.uu", "w") as f:
    f.write(f"begin 644 {long}\n#86)CF\n``\nend\nsize 3\n" * 2000)
with open("short.uu", "w") as f:
    f.writelines(f"begin 644 n{i}\n#86)CF\n``\nend\nsize 3\n" for i in range(2000))
with open("one_name.uu", "w") as f:
    f.write("begin 644 a\n#86)CF\n" * 1000000)
with open("names.uu", "w") as f:
    f.writelines(f"begin 644 n{i}\n#86)CF\n" for i in range(200000))
PY

# REPAIR: big.bin with repair lines at 5 %, decoded whole, and the same
# text with 5 % of its data lines lost: every 20th row of each stripe (a
# run of one line per stripe, which is as much as 5 % repairs), each such
# line's groups and checksum overwritten with characters no data line has. The command writes blocks of
# 65,536 lines, each of ceil(lines / 243) stripes at 5 %.
"$tarnwick" big.bin A REPAIR 5 >repair.txt
if ! { "$tarnwick" repair.txt TO out/ && cmp -s out/big.bin big.bin; }; then
    echo "tarnwick does not decode the text with repair lines back" >&2
    exit 1
fi
python3 - <<'PY'
import math
block_lines, stripe_rows = 65536, 243
with open("repair.txt", "rb") as f:
    lines = f.read().split(b"\n")
first = next(i for i, line in enumerate(lines) if line.startswith(b"begin ")) + 1
data = first
while len(lines[data]) == 62 and lines[data][:1] == b"M":
    data += 1
count = data - first
lost = 0
for start in range(0, count, block_lines):
    n = min(block_lines, count - start)
    stripes = math.ceil(n / stripe_rows)
    for i in range(start, start + n):
        if (i - start) // stripes % 20 == 19:
            lines[first + i] = b"M" + b"~" * 61
            lost += 1
with open("damaged.txt", "wb") as f:
    f.write(b"\n".join(lines))
print(f"damaged.txt: {lost} of {count} data lines lost ({100 * lost / count:.1f} %)")
PY
repair_commands=(-n repair_encode "$tarnwick big.bin A REPAIR 5 > /dev/null"
    -n repair_decode "$tarnwick repair.txt TO out/"
    -n repair_par2 "rm -f big.bin*.par2 && par2 create -r5 -q big.bin > /dev/null")
# Rebuilding the lost lines, once the command does (library_bench times the
# library's rebuilding in any case).
if "$tarnwick" damaged.txt TO out/ >/dev/null 2>&1 && cmp -s out/big.bin big.bin; then
    repair_commands+=(-n repair_lost "$tarnwick damaged.txt TO out/")
else
    echo "tarnwick does not rebuild the lost lines of damaged.txt: no repair_lost row"
fi
rm -f out/big.bin

# Decoding into a file, on tmpfs and on the build directory's filesystem,
# against the write floor there: `cat` of the same bytes into a file. Each
# command writes a directory of its own, the file replaced on every run.
mkdir -p out/file "$disk/out/file"
pin="taskset -c $enc_cores"
text_bytes=$(stat -c %s big.txt)
file_commands=()
for where in tmpfs disk; do
    dir=out
    [ $where = tmpfs ] || dir=$disk/out
    file_commands+=(-n "file_floor_$where" "cat big.bin > $dir/floor.bin"
        -n "file_own_$where" "$tarnwick big.txt TO $dir/file/"
        -n "file_classic_$where" "$tarnwick big.uu TO $dir/file/"
        -n "file_base64_$where" "$tarnwick big.b64 TO $dir/file/")
    # Encoding a regular file into a file on one thread and on three, each
    # pinned to the same three cores, against `cat` of the same file into a
    # file there, pinned alike.
    src=big.bin
    [ $where = tmpfs ] || src=$disk/big.bin
    file_commands+=(-n "encfile_floor_$where" "$pin cat $src > $dir/enc_floor.bin"
        -n "encfile_one_$where" "$pin $tarnwick $src A THREADS 1 > $dir/enc1.txt"
        -n "encfile_three_$where" "$pin $tarnwick $src A THREADS 3 > $dir/enc3.txt")
    # And the floor under the threads: writing as many bytes as the text
    # has, in 128 KiB writes, into a file replaced alike. The kernel takes
    # the writes into one file one at a time (tmpfs and ext4 alike, inside
    # the file's size or past it), so no number of threads writes the text
    # faster than this.
    file_commands+=(-n "encfile_write_$where"
        "$pin dd if=/dev/zero of=$dir/enc_write.bin bs=128K iflag=count_bytes count=$text_bytes status=none")
    [ -z "${BASELINE:-}" ] ||
        file_commands+=(-n "encfile_${where}_baseline"
            "$pin $BASELINE $src A THREADS 3 > $dir/enc_baseline.txt")
done

baseline_commands=()
if [ -n "${BASELINE:-}" ]; then
    mkdir -p out/baseline "$disk/out/baseline"
    baseline_commands=(-n enc_baseline "$BASELINE big.bin A > /dev/null"
        -n dec_baseline "$BASELINE big.txt TO out/baseline/"
        -n b64_baseline "$BASELINE big.b64 TO out/baseline/"
        -n dcl_baseline "$BASELINE big.uu TO out/baseline/")
    for where in tmpfs disk; do
        dir=out
        [ $where = tmpfs ] || dir=$disk/out
        baseline_commands+=(-n "file_own_${where}_baseline" "$BASELINE big.txt TO $dir/baseline/"
            -n "file_classic_${where}_baseline" "$BASELINE big.uu TO $dir/baseline/"
            -n "file_base64_${where}_baseline" "$BASELINE big.b64 TO $dir/baseline/")
    done
fi

# --- one hyperfine run ---------------------------------------------------------
hyperfine --style basic --warmup 2 --runs "$runs" --export-json results.json \
    -n enc_tarnwick "$tarnwick big.bin A > /dev/null" \
    -n enc_uuencode "uuencode big.bin big.bin > /dev/null" \
    -n enc_cat "cat big.bin > /dev/null" \
    -n dec_tarnwick "$tarnwick big.txt TO out/" \
    -n dec_uudecode "uudecode -o out/uu.bin big.txt" \
    -n dec_cat "cat big.txt > out/cat.txt" \
    -n pipe_tarnwick "$tarnwick big.bin A | cat > /dev/null" \
    -n pipe_cat "cat big.bin | cat > /dev/null" \
    -n enc_nosimd "$nosimd big.bin A > /dev/null" \
    -n dec_nosimd "$nosimd big.txt TO out/" \
    -n b64_tarnwick "$tarnwick big.b64 TO out/" \
    -n b64_uudecode "uudecode -o out/uu64.bin big.b64" \
    -n b64_base64 "base64 -d big.raw64 > out/b64.bin" \
    -n b64_dd "dd if=big.bin of=out/dd.bin bs=1M status=none" \
    -n dcl_tarnwick "$tarnwick big.uu TO out/" \
    -n dcl_uudecode "uudecode -o out/uucl.bin big.uu" \
    -n dcl_null "$tarnwick big.uu TO /dev/null" \
    -n dcl_uudecode_null "uudecode -o /dev/null big.uu" \
    -n dec_null "$tarnwick big.txt TO /dev/null" \
    -n enc_classic "$tarnwick big.bin A CLASSIC > /dev/null" \
    -n enc_base64 "$tarnwick big.bin A BASE64 > /dev/null" \
    -n enc_uuencode_m "uuencode -m big.bin big.bin > /dev/null" \
    -n enc_classic_disk "$tarnwick $disk/big.bin A CLASSIC > /dev/null" \
    -n enc_base64_disk "$tarnwick $disk/big.bin A BASE64 > /dev/null" \
    -n enc_uuencode_disk "uuencode $disk/big.bin big.bin > /dev/null" \
    -n enc_uuencode_m_disk "uuencode -m $disk/big.bin big.bin > /dev/null" \
    -n enc_cat_disk "cat $disk/big.bin > /dev/null" \
    -n list_long_names "$tarnwick long.uu LIST > /dev/null || :" \
    -n list_short_names "$tarnwick short.uu LIST > /dev/null" \
    -n mail_mime "$tarnwick attachment.eml MAIL TO out/mail/" \
    -n mail_section "$tarnwick attachment.b64 TO out/mail_b64/" \
    "${repair_commands[@]}" "${file_commands[@]}" "${baseline_commands[@]}" >hyperfine.log
echo

# --- startup -------------------------------------------------------------------
# A run that does almost nothing costs what starting the program costs: the
# dynamic loader, the libraries and their constructors. tarnwick encoding a
# 3-byte file against the classic uuencode doing the same, each started
# directly (-N, no shell) many times, since one run takes about a millisecond.
printf 'hi\n' >tiny
startup_baseline=()
[ -z "${BASELINE:-}" ] || startup_baseline=(-n start_baseline "$BASELINE tiny A")
hyperfine -N --style basic --warmup 50 --runs "$startup_runs" --export-json startup.json \
    -n start_tarnwick "$tarnwick tiny A" \
    -n start_uuencode "uuencode tiny tiny" \
    "${startup_baseline[@]}" >startup.log

# --- peak resident size ---------------------------------------------------------
# Encoding reads a FIFO fed with zero bytes; decoding reads that encoding
# through a pipe and writes /dev/null.
peak_kib() { # command... ; prints the peak resident size in KiB
    /usr/bin/time -f '%M' -o rss.out "$@" >/dev/null
    cat rss.out
}
rss_case() { # bytes
    rm -f null
    mkfifo null
    head -c "$1" /dev/zero >null &
    local enc
    enc=$(peak_kib "$tarnwick" null A)
    wait
    head -c "$1" /dev/zero >null &
    "$tarnwick" null A | /usr/bin/time -f '%M' -o rss.out "$tarnwick" TO /dev/null
    wait
    echo "$enc $(cat rss.out)"
}
rss_encode_kind() { # bytes items...: encoding a FIFO fed with zero bytes
    rm -f null
    mkfifo null
    head -c "$1" /dev/zero >null &
    peak_kib "$tarnwick" null A "${@:2}"
    wait
}
classic_1g=$(rss_encode_kind $((1 << 30)) CLASSIC)
base64_enc_1g=$(rss_encode_kind $((1 << 30)) BASE64)
# REPAIR holds one block of 65,536 data lines and its parity; the rest goes
# to temporary files, so the peak stays the same from one block on.
repair5_1m=$(rss_encode_kind $((1 << 20)) REPAIR 5)
repair5_64m=$(rss_encode_kind $((64 << 20)) REPAIR 5)
repair50_16m=$(rss_encode_kind $((16 << 20)) REPAIR 50)
rss_base64() { # bytes
    head -c "$1" /dev/zero | uuencode -m zero | /usr/bin/time -f '%M' -o rss.out "$tarnwick" TO /dev/null
    cat rss.out
}
b64_1m=$(rss_base64 $((1 << 20)))
b64_1g=$(rss_base64 $((1 << 30)))
read -r enc_1m dec_1m < <(rss_case $((1 << 20)))
read -r enc_1g dec_1g < <(rss_case $((1 << 30)))
# And encoding a regular file, read from disk rather than a FIFO.
head -c $((1 << 20)) /dev/zero >zero.bin
file_1m=$(peak_kib "$tarnwick" zero.bin A)
head -c $((1 << 30)) /dev/zero >zero.bin
file_1g=$(peak_kib "$tarnwick" zero.bin A)
# The same on three threads into a file, each with a chunk and its text.
file3_1g=$(peak_kib taskset -c "$enc_cores" "$tarnwick" zero.bin A THREADS 3 TO out/three.txt)
rm zero.bin out/three.txt
# LIST remembers a bounded number of names: its peak stays near decoding's.
list_rss() { # file: LIST, then decoding to /dev/null
    /usr/bin/time -q -f '%M' -o rss.out "$tarnwick" "$1" LIST >/dev/null || :
    local listed
    listed=$(cat rss.out)
    /usr/bin/time -q -f '%M' -o rss.out "$tarnwick" "$1" TO /dev/null 2>/dev/null || :
    echo "$listed $(cat rss.out)"
}
read -r list_one_name dev_null_one_name < <(list_rss one_name.uu)
read -r list_names dev_null_names < <(list_rss names.uu)

# Decoding into a regular file, which a thread writes beside the decoding.
dec_file=$(peak_kib "$tarnwick" big.txt TO out/file/)
b64_file=$(peak_kib "$tarnwick" big.b64 TO out/file/)
# Reading mail: the reader's queue and buffers stay bounded.
mail_file=$(peak_kib "$tarnwick" attachment.eml MAIL TO out/mail/)

# --- table ------------------------------------------------------------------
python3 - results.json "$enc_1m" "$dec_1m" "$enc_1g" "$dec_1g" "$file_1m" "$file_1g" \
    "$b64_1m" "$b64_1g" "$classic_1g" "$base64_enc_1g" \
    "$list_one_name" "$dev_null_one_name" "$list_names" "$dev_null_names" "$dec_file" "$b64_file" \
    "$mail_file" "$file3_1g" "$repair5_1m" "$repair5_64m" "$repair50_16m" startup.json <<'EOF'
import json, sys

runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
runs.update({r["command"]: r for r in json.load(open(sys.argv[23]))["results"]})
med = {name: r["median"] for name, r in runs.items()}
(enc_1m, dec_1m, enc_1g, dec_1g, file_1m, file_1g, b64_1m, b64_1g, classic_1g,
 base64_enc_1g, list_one_name, dev_null_one_name, list_names,
 dev_null_names, dec_file, b64_file, mail_file, file3_1g, repair5_1m, repair5_64m,
 repair50_16m) = (int(x) for x in sys.argv[2:23])

print(f"{'command':<16}{'median s':>10}{'min s':>10}{'max s':>10}{'mean s':>10}{'stddev s':>10}")
for name, r in runs.items():
    print(f"{name:<16}{r['median']:>10.4f}{r['min']:>10.4f}{r['max']:>10.4f}"
          f"{r['mean']:>10.4f}{r['stddev']:>10.4f}")
print()

rows = [
    ("encode: uuencode / tarnwick", med["enc_uuencode"] / med["enc_tarnwick"], ">=", 10),
    ("encode: tarnwick / cat", med["enc_tarnwick"] / med["enc_cat"], "<=", 1.3),
    ("decode: uudecode / tarnwick", med["dec_uudecode"] / med["dec_tarnwick"], ">=", 10),
    ("decode: tarnwick / cat > file", med["dec_tarnwick"] / med["dec_cat"], "<=", 1.5),
    ("pipe: tarnwick / cat", med["pipe_tarnwick"] / med["pipe_cat"], "<=", 1.0),
    ("base64: tarnwick / dd (floor)", med["b64_tarnwick"] / med["b64_dd"], "<=", 1.35),
    ("base64: uudecode / tarnwick", med["b64_uudecode"] / med["b64_tarnwick"], ">=", 5),
    ("base64: base64 -d / tarnwick", med["b64_base64"] / med["b64_tarnwick"], ">=", 1),
    ("classic text: tarnwick / own text", med["dcl_tarnwick"] / med["dec_tarnwick"], "<=", 1.1),
    ("classic text: same, /dev/null", med["dcl_null"] / med["dec_null"], "<=", 1.1),
    ("classic text: uudecode / tarnwick", med["dcl_uudecode"] / med["dcl_tarnwick"], ">=", 3.5),
    ("classic text: same, /dev/null", med["dcl_uudecode_null"] / med["dcl_null"], ">=", 3.5),
    ("CLASSIC: uuencode / tarnwick", med["enc_uuencode"] / med["enc_classic"], ">=", 8),
    ("CLASSIC: tarnwick / cat", med["enc_classic"] / med["enc_cat"], "<=", 1.8),
    ("BASE64: uuencode -m / tarnwick", med["enc_uuencode_m"] / med["enc_base64"], ">=", 8),
    ("BASE64: tarnwick / cat", med["enc_base64"] / med["enc_cat"], "<=", 1.8),
    ("disk: CLASSIC uuencode / tarnwick", med["enc_uuencode_disk"] / med["enc_classic_disk"], ">=", 8),
    ("disk: CLASSIC tarnwick / cat", med["enc_classic_disk"] / med["enc_cat_disk"], "<=", 1.8),
    ("disk: BASE64 uuencode -m / tarnwick", med["enc_uuencode_m_disk"] / med["enc_base64_disk"], ">=", 8),
    ("disk: BASE64 tarnwick / cat", med["enc_base64_disk"] / med["enc_cat_disk"], "<=", 1.8),
    ("peak RSS CLASSIC 1 GiB (MiB)", classic_1g / 1024, "<=", 4),
    ("peak RSS BASE64 enc. 1 GiB (MiB)", base64_enc_1g / 1024, "<=", 4),
    ("no-SIMD: uuencode / tarnwick", med["enc_uuencode"] / med["enc_nosimd"], ">=", 3),
    ("no-SIMD: uudecode / tarnwick", med["dec_uudecode"] / med["dec_nosimd"], ">=", 3),
    ("peak RSS encode 1 GiB (MiB)", enc_1g / 1024, "<=", 4),
    ("peak RSS decode 1 GiB (MiB)", dec_1g / 1024, "<=", 4),
    ("RSS encode 1 GiB - 1 MiB (KiB)", abs(enc_1g - enc_1m), "<=", 256),
    ("RSS decode 1 GiB - 1 MiB (KiB)", abs(dec_1g - dec_1m), "<=", 256),
    ("peak RSS base64 1 GiB (MiB)", b64_1g / 1024, "<=", 4),
    ("RSS base64 1 GiB - 1 MiB (KiB)", abs(b64_1g - b64_1m), "<=", 256),
    ("peak RSS enc. file 1 GiB (MiB)", file_1g / 1024, "<=", 4),
    ("RSS enc. file 1 GiB - 1 MiB (KiB)", abs(file_1g - file_1m), "<=", 256),
    ("LIST: 253-byte names / short names", med["list_long_names"] / med["list_short_names"], "<=", 1.5),
    ("peak RSS LIST 1M of one name (MiB)", list_one_name / 1024, "<=", 16),
    ("RSS LIST - TO /dev/null, 1M (MiB)", (list_one_name - dev_null_one_name) / 1024, "<=", 8),
    ("peak RSS LIST 200k names (MiB)", list_names / 1024, "<=", 16),
    ("RSS LIST - TO /dev/null, 200k (MiB)", (list_names - dev_null_names) / 1024, "<=", 8),
    ("peak RSS dec. into a file (MiB)", dec_file / 1024, "<=", 8),
    ("peak RSS base64 into a file (MiB)", b64_file / 1024, "<=", 8),
    # Speed of reading mail against the same bytes as a section: at least 0.7.
    ("MAIL: section / MIME part", med["mail_section"] / med["mail_mime"], ">=", 0.7),
    ("peak RSS MAIL into a file (MiB)", mail_file / 1024, "<=", 16),
    # A run without MAIL loads neither the mail reader nor GMime and glib.
    ("startup: tarnwick / uuencode", med["start_tarnwick"] / med["start_uuencode"], "<=", 1.0),
    ("peak RSS REPAIR 5, 64 MiB (MiB)", repair5_64m / 1024, "<=", 12),
    ("RSS REPAIR 5, 64 MiB - 1 MiB (MiB)", (repair5_64m - repair5_1m) / 1024, "<=", 4),
    ("peak RSS REPAIR 50, 16 MiB (MiB)", repair50_16m / 1024, "<=", 12),
    ("REPAIR 5: tarnwick / without", med["repair_encode"] / med["enc_tarnwick"], "<=", 1.3),
    ("REPAIR 5: decode / without", med["repair_decode"] / med["dec_tarnwick"], "<=", 1.1),
    ("REPAIR 5: par2 / tarnwick", med["repair_par2"] / med["repair_encode"], ">=", 10),
]
for where in ("tmpfs", "disk"):
    floor = med[f"file_floor_{where}"]
    for kind in ("own", "classic", "base64"):
        # At most 1.15 times the floor on tmpfs; on the disk's page cache,
        # where the write floor itself is lower, at most 1.5 times.
        target = 1.15 if where == "tmpfs" else 1.5
        rows.append((f"file {where}: {kind} / cat > file", med[f"file_{kind}_{where}"] / floor,
                     "<=", target))
for where in ("tmpfs", "disk"):
    # On three cores, the threads read, encode and write their slices apart.
    floor, one, three = (med[f"encfile_{k}_{where}"] for k in ("floor", "one", "three"))
    rows.append((f"enc. file {where}: 1 thread / cat", one / floor, "<=", 1.5))
    rows.append((f"enc. file {where}: 3 threads / cat", three / floor, "<=", 0.7))
    rows.append((f"enc. file {where}: 3 threads / 1", three / one, "<=", 1.0))
    # Within a fifth of writing the text's bytes alone: the reads and the
    # encoding all but hidden behind the writes.
    rows.append((f"enc. file {where}: 3 threads / dd > file",
                 three / med[f"encfile_write_{where}"], "<=", 1.2))
    if f"encfile_{where}_baseline" in med:
        rows.append((f"enc. file {where}: 3 threads / baseline", three /
                     med[f"encfile_{where}_baseline"], "<=", 1.0))
rows.append(("peak RSS enc. file 1 GiB, 3 thr. (MiB)", file3_1g / 1024, "<=", 8))
if "enc_baseline" in med:
    rows += [
        ("encode: tarnwick / baseline", med["enc_tarnwick"] / med["enc_baseline"], "<=", 1.05),
        ("decode: tarnwick / baseline", med["dec_tarnwick"] / med["dec_baseline"], "<=", 1.05),
        ("base64: tarnwick / baseline", med["b64_tarnwick"] / med["b64_baseline"], "<=", 1.05),
        ("classic text: tarnwick / baseline", med["dcl_tarnwick"] / med["dcl_baseline"], "<=", 1.05),
        ("startup: tarnwick / baseline", med["start_tarnwick"] / med["start_baseline"], "<=", 1.05),
    ]
    for where in ("tmpfs", "disk"):
        for kind in ("own", "classic", "base64"):
            name = f"file_{kind}_{where}"
            rows.append((f"file {where}: {kind} / baseline", med[name] / med[f"{name}_baseline"],
                         "<=", 1.05))
print(f"{'measure':<36}{'value':>10}  {'target':<8}{'result'}")
if "repair_lost" in med:
    print(f"{'REPAIR 5: 5 % lost / undamaged':<36}{med['repair_lost'] / med['repair_decode']:>10.2f}")
for label, value, op, target in rows:
    met = value >= target if op == ">=" else value <= target
    print(f"{label:<36}{value:>10.2f}  {op} {target:<5} {'met' if met else 'NOT MET'}")
print()
print(f"peak RSS KiB: encode 1 MiB {enc_1m}, 1 GiB {enc_1g}; decode 1 MiB {dec_1m}, 1 GiB {dec_1g}")
print(f"peak RSS KiB, encoding a regular file: 1 MiB {file_1m}, 1 GiB {file_1g}, "
      f"1 GiB on 3 threads into a file {file3_1g}")
print(f"peak RSS KiB, REPAIR 5: 1 MiB {repair5_1m}, 64 MiB {repair5_64m}; REPAIR 50: 16 MiB {repair50_16m}")
EOF

cp results.json "$build/hyperfine.json"
cp startup.json "$build/hyperfine-startup.json"

# --- the library's repair lines --------------------------------------------
if [ -x "$build/bench/library_bench" ]; then
    echo
    "$build/bench/library_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.2 | sed -n '/^library \/ kernel/,$p'
fi
echo "hyperfine JSON: $build/hyperfine.json, $build/hyperfine-startup.json"

# --- kernels against memcpy ----------------------------------------------------
if [ -x "$build/bench/kernel_bench" ]; then
    echo
    "$build/bench/kernel_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.2 | sed -n '/^kernel run/,$p'
fi
