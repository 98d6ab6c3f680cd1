#!/usr/bin/env bash
# Cross-builds the Windows program and its test binaries with MinGW-w64.
#   scripts/windows-build.sh <build dir> <deps prefix> [jobs]
# The build-time tool that takes the CJK face out of the font collection runs on this
# machine, so it is compiled natively beside the tree first. zlib is MinGW's static archive
# (FindZLIB would take its import library of zlib1.dll), looked up again at each configure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
deps=$2
jobs=${3:-3}
mkdir -p "$build/host"
tool=$build/host/extract_face
if [ ! -x "$tool" ] || [ "$root/cores/carried-fonts/tools/extract_face.cpp" -nt "$tool" ]; then
  g++ -std=c++20 -O2 -Wall -Wextra -Werror "$root/cores/carried-fonts/tools/extract_face.cpp" \
    -o "$tool"
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DKORVANE_WINDOWS_DEPS="$deps" -DKORVANE_HOST_EXTRACT_FACE="$(cd "$(dirname "$tool")" && pwd)/extract_face" \
  -DCMAKE_BUILD_TYPE=Release -DKORVANE_WERROR=ON -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DKORVANE_GALLERY_SHOTS=OFF \
  -DZLIB_USE_STATIC_LIBS=ON -UZLIB_LIBRARY_RELEASE
targets=()
while read -r t; do
  case "$t" in '' | '#'*) continue ;; esac
  targets+=(--target "$t")
done <"$root/scripts/windows/targets.txt"
cmake --build "$build" -j "$jobs" "${targets[@]}"
