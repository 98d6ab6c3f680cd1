#!/usr/bin/env bash
# The retry of scripts/build-tree.sh, on a small project of its own: two files of one unity batch
# that define the same private name fail the batched build, and the tree is then built file by
# file and passes; a real fault fails both builds. The project is configured as the Makefile
# configures the real trees (the unity option given untyped).
# usage: build-tree-test.sh REPOSITORY_ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(clash LANGUAGES CXX)
add_library(clash STATIC a.cpp b.cpp)
CMAKE
for f in a b; do
  cat >"$work/src/$f.cpp" <<CPP
namespace {
int twice(int x) { return 2 * x; }
}  // namespace
int from_$f() { return twice(1); }
CPP
done

fail() {
  echo "build-tree-test: $*" >&2
  exit 1
}

cmake -S "$work/src" -B "$work/build" -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  >/dev/null
if cmake --build "$work/build" >/dev/null 2>&1; then
  fail "the planted clash did not fail the batched build, so it tests nothing"
fi
if ! bash "$root/scripts/build-tree.sh" "$work/build" 2 >"$work/log" 2>&1; then
  cat "$work/log"
  fail "a clash of private names in one batch failed the tree instead of being built file by file"
fi
grep -q 'building it file by file' "$work/log" || fail "the retry did not say why it ran"

# A fault of the program itself fails the file-by-file build too.
rm -rf "$work/build"
echo 'int broken() { return; }' >"$work/src/b.cpp"
cmake -S "$work/src" -B "$work/build" -DCMAKE_UNITY_BUILD=ON >/dev/null
if bash "$root/scripts/build-tree.sh" "$work/build" 2 >"$work/log" 2>&1; then
  fail "a real compile error passed the build"
fi
echo "build-tree-test: passed"
