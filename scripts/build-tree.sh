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
if ! grep -q '^CMAKE_UNITY_BUILD:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then exit 1; fi
echo "build-tree: the unity build of $build failed (see the errors above); building it file by file" >&2
cmake -DCMAKE_UNITY_BUILD=OFF "$build" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" "$@"
