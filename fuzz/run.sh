#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays the saved regressions and
# runs each target for a bounded time, all at once. Fails on any crash,
# leak, timeout, memory blow-up or difference.
#
#   fuzz/run.sh [seconds per target, default 60] [build directory, default build-fuzz]
#
# New inputs found go to a scratch corpus, not to fuzz/corpus/; a failing
# input is kept in the build directory under artifacts/ and named in the log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
cxx=${CXX_FUZZ:-clang++}

command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF >/dev/null
# The targets and the longest input each is given, from fuzz/targets.txt.
targets=()
declare -A max_len=()
while read -r name length _; do
  targets+=("$name")
  max_len[$name]=$length
done < <(grep -v '^#' fuzz/targets.txt)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$build/fuzz-run
rm -rf "$work"
mkdir -p "$work" "$build/artifacts"
status=0

# Saved regressions first: each must now pass.
for target in "${targets[@]}"; do
  dir=fuzz/regressions/$target
  [ -d "$dir" ] || continue
  mapfile -t cases < <(find "$dir" -type f | sort)
  [ "${#cases[@]}" -gt 0 ] || continue
  if ! "$build/fuzz/$target" -rss_limit_mb=2048 "${cases[@]}" >"$work/$target-regressions.log" 2>&1
  then
    echo "fuzz: $target fails a saved regression:" >&2
    grep -E '^(tarnwick fuzz|  bytes|SUMMARY|Running)' "$work/$target-regressions.log" >&2 || true
    status=1
  fi
done

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target-corpus"
  "$build/fuzz/$target" "$work/$target-corpus" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len="${max_len[$target]}" -rss_limit_mb=2048 -timeout=20 \
    -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    >"$work/$target.log" 2>&1 &
  pids+=($!)
done

for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$work/$target.log
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, no failure"
  else
    status=1
    echo "fuzz: $target FAILED; from $log:" >&2
    grep -E -A12 '^(tarnwick fuzz|==[0-9]+==ERROR|SUMMARY)' "$log" | head -60 >&2 || true
    grep -E 'Test unit written to|^Base64:' "$log" >&2 || true
  fi
done
exit "$status"
