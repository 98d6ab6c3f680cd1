#!/usr/bin/env bash
# Runs every benchmark binary of a benchmark build.
set -euo pipefail
build=$1
shopt -s nullglob
status=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
