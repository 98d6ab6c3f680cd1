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
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  while IFS= read -r d; do seeds+=("$d"); done < <(
    find "$root/cores" "$root/src" -type d -path "*/fuzz/seeds/${name#fuzz_}" 2>/dev/null)
  echo "run-fuzzers: $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=0 "$corpus" ${seeds[@]+"${seeds[@]}"} 2>"$build/$name.log" || {
    tail -n 60 "$build/$name.log"
    echo "run-fuzzers: $name failed"
    exit 1
  }
done
