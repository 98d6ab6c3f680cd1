#!/usr/bin/env bash
# Runs the Windows test binaries of a cross build under Wine, each binary as one process, in a
# Wine prefix made once for this run and removed after it.
#   scripts/windows-test.sh <build dir>
# A binary's cases that need Linux or compare with tshark are left out by the filters of
# scripts/windows/wine-filters.txt ("<target> <GoogleTest negative patterns>").
set -uo pipefail
# Wine's processes run with address-space randomization off (the personality is inherited),
# where the machine lets a process turn it off. With it on, a process Wine starts dies now and
# then before it runs, and its CreateProcess fails with ERROR_INTERNAL_ERROR: about once in
# five thousand starts on a busy machine, never in twenty thousand with it off.
if (((0x$(cat /proc/self/personality) & 0x40000) == 0)) &&
  setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
if [ ! -x "$wine" ]; then
  echo "windows-test: $wine is missing (scripts/install-deps.sh installs wine64)" >&2
  exit 1
fi
list=$build/windows-tests.txt
if [ ! -f "$list" ]; then
  echo "windows-test: $list is missing (make windows writes it)" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine-XXXXXX")
cleanup() {
  WINEPREFIX=$scratch/prefix "${wine%/*}/wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KORVANE_SOURCE_ROOT=$root
start=$(date +%s)
# One Wine server for the whole run. The server a program starts ends with the last of its
# processes, and a program that connects while it is ending is refused ("recvmsg: Connection
# reset by peer") and fails before its main: the next binary, started as the last one ends,
# did so on a busy machine. This one stays until cleanup ends it.
mkdir -p "$WINEPREFIX"
"${wine%/*}/wineserver" -p
"$wine" wineboot -i >/dev/null 2>&1
echo "windows-test: Wine prefix made in $(($(date +%s) - start)) s"

filter_of() {
  awk -v t="$1" '$1 == t { $1 = ""; sub(/^ /, ""); print; exit }' \
    "$root/scripts/windows/wine-filters.txt"
}

wanted=()
while read -r t; do
  case "$t" in '' | '#'*) continue ;; *_tests) wanted+=("$t") ;; esac
done <"$root/scripts/windows/targets.txt"

failed=()
for t in "${wanted[@]}"; do
  exe=$(awk -v t="$t" '$1 == t { print $2; exit }' "$list")
  if [ -z "$exe" ] || [ ! -f "$exe" ]; then
    echo "windows-test: $t was not built" >&2
    failed+=("$t")
    continue
  fi
  args=()
  filter=$(filter_of "$t")
  if [ -n "$filter" ]; then args+=("--gtest_filter=-$filter"); fi
  log=$scratch/$t.log
  begin=$(date +%s)
  (cd "$(dirname "$exe")" && "$wine" "$exe" "${args[@]}") >"$log" 2>&1
  status=$?
  summary=$(grep -E '^\[  PASSED  \]|^\[  FAILED  \].*tests?, listed|^\[  SKIPPED \].*tests?,' "$log" |
    tr '\n' ' ')
  # 77: every case skipped (korvane_test_main); a skip is not a failure.
  if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    echo "windows-test: $t ok ($(($(date +%s) - begin)) s) $summary"
  else
    echo "windows-test: $t FAILED with status $status"
    if grep -q '^\[==========\] Running' "$log"; then
      grep -E '^\[  FAILED  \]|Failure|error' "$log" | head -n 40
    else
      echo "windows-test: $t never reached its tests; it printed:"
      tail -n 40 "$log"
    fi
    failed+=("$t")
  fi
done
# The file dialogs, shown on a private X server and driven from outside (77: skipped).
bash "$root/scripts/windows/dialog-test.sh" "$build"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then failed+=(file-dialogs); fi
if [ "${#failed[@]}" -gt 0 ]; then
  echo "windows-test: failed: ${failed[*]}"
  exit 1
fi
echo "windows-test: all ${#wanted[@]} test binaries passed"
