#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time each.
# usage: run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=${2:-20}
shopt -s nullglob
targets=("$build"/fuzz/fuzz_* )
if [ "${#targets[@]}" -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets in $build/fuzz"
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"

# The longest input worth trying for each target: a few descriptors or class payloads, a
# few records, a few JSON texts, one small font, one small session file (the seed is 27
# pages of 1 KiB). Without it libFuzzer takes the largest seed's size, at least 4096 bytes.
max_len_for() {
  case "$1" in
    fuzz_cdc|fuzz_hid|fuzz_msc|fuzz_uvc) echo 512 ;;
    fuzz_descriptors|fuzz_link_parsers) echo 1024 ;;
    fuzz_json_reader|fuzz_record_readers|fuzz_truetype_subset) echo 4096 ;;
    fuzz_sfnt_parse|fuzz_cff_subset|fuzz_import_capture) echo 8192 ;;
    fuzz_capture_file|fuzz_pcap_stream) echo 16384 ;;
    fuzz_session_load) echo 32768 ;;
    *) echo 4096 ;;
  esac
}

# Each target runs for the full time; as many run at once as there are cores (FUZZ_JOBS), so the
# checks stay the same on a small machine and only the wall time shrinks on a large one.
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
run_one() {
  local t=$1 name corpus max_len
  name=$(basename "$t")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  local seeds=()
  while IFS= read -r d; do seeds+=("$d"); done < <(
    find "$root/cores" "$root/src" -type d -path "*/fuzz/seeds/${name#fuzz_}" 2>/dev/null)
  max_len=$(max_len_for "$name")
  echo "run-fuzzers: $name for ${seconds}s, inputs up to $max_len bytes"
  if ! ASAN_OPTIONS=detect_leaks=1 "$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -max_len="$max_len" -timeout=10 -print_final_stats=0 "$corpus" ${seeds[@]+"${seeds[@]}"} \
    2>"$build/$name.log"; then
    tail -n 60 "$build/$name.log"
    echo "run-fuzzers: $name failed"
    return 1
  fi
}

pids=()
names=()
failed=0
wait_one() {
  # Waits for the oldest running target and records its failure.
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if ! wait "$pid"; then
    echo "run-fuzzers: $name failed" >&2
    failed=1
  fi
}
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  while [ "${#pids[@]}" -ge "$jobs" ]; do wait_one; done
  run_one "$t" &
  pids+=("$!")
  names+=("$(basename "$t")")
done
while [ "${#pids[@]}" -gt 0 ]; do wait_one; done
exit "$failed"
