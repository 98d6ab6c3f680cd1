#!/usr/bin/env bash
# Builds a configured tree: cmake --build BUILD_DIR -j JOBS [more arguments]. When the tree is a
# unity build and that build fails, the errors stay above and the tree is built again file by
# file: a name private to a file that another file of its batch defines too fails only the
# batched build, and it is reported here without hiding a fault of the program itself, which
# fails the second build as well.
# usage: build-tree.sh BUILD_DIR JOBS [cmake --build arguments...]
set -uo pipefail
build=$1
jobs=$2
shift 2
if cmake --build "$build" -j "$jobs" "$@"; then exit 0; fi
# The cache entry's type is BOOL when the option was given typed and UNINITIALIZED when it came
# untyped on the command line (as the Makefile gives it); either way its value says.
if ! grep -qiE '^CMAKE_UNITY_BUILD(:[A-Z]+)?=(ON|TRUE|YES|Y|1)$' "$build/CMakeCache.txt" 2>/dev/null; then
  exit 1
fi
echo "build-tree: the unity build of $build failed (see the errors above); building it file by file" >&2
cmake -DCMAKE_UNITY_BUILD=OFF "$build" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" "$@"
