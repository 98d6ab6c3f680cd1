#!/usr/bin/env bash
# Builds the libraries of the Windows program (GLFW, Dear ImGui with Debian's stb, SQLite,
# GoogleTest) for x86_64-w64-mingw32 into a prefix under build/, from Debian's own source
# packages of the versions the Linux build uses. The sources are downloaded by apt through a
# private configuration (sources list, state and cache under build/) whose deb-src entries come
# from the machine's own apt sources; zlib is Debian's libz-mingw-w64-dev. The prefix is reused
# while the versions and this script do not change.
#
#   scripts/windows-deps.sh [<prefix>]      (default build/windows-deps/prefix)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
top=$root/build/windows-deps
prefix=${1:-$top/prefix}
jobs=${JOBS:-3}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
ar=$host-gcc-ar-posix

# The source package and version of each library, as installed for the Linux build.
version_of() { dpkg-query -W -f='${source:Version}' "$1"; }
glfw_version=$(version_of libglfw3-dev)
imgui_version=$(version_of libimgui-dev)
sqlite_version=$(version_of libsqlite3-dev)
gtest_version=$(version_of libgtest-dev)
stb_version=$(version_of libstb-dev)
stamp_text="glfw3=$glfw_version imgui=$imgui_version sqlite3=$sqlite_version"
stamp_text+=" googletest=$gtest_version stb=$stb_version"
stamp_text+=" script=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)"
stamp_text+=" compiler=$($cxx -dumpfullversion)"
if [ -f "$prefix/.versions" ] && [ "$(cat "$prefix/.versions")" = "$stamp_text" ]; then
  echo "windows-deps: $prefix is up to date"
  exit 0
fi

# A private apt configuration: the machine's deb entries as deb-src entries, its own lists
# and cache, nothing of the system's apt state changed.
apt_dir=$top/apt
rm -rf "$apt_dir" "$top/src"
mkdir -p "$apt_dir"/etc/sources.list.d "$apt_dir"/etc/preferences.d \
  "$apt_dir"/state/lists/partial "$apt_dir"/cache/archives/partial "$top/src"
python3 "$root/scripts/windows/apt-sources.py" >"$apt_dir/etc/sources.list"
cat >"$apt_dir/apt.conf" <<CONF
Dir::Etc::SourceList "$apt_dir/etc/sources.list";
Dir::Etc::SourceParts "$apt_dir/etc/sources.list.d";
Dir::Etc::Preferences "$apt_dir/etc/preferences";
Dir::Etc::PreferencesParts "$apt_dir/etc/preferences.d";
Dir::State "$apt_dir/state";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
Acquire::IndexTargets::deb::Packages::DefaultEnabled "false";
Acquire::IndexTargets::deb::Translations::DefaultEnabled "false";
CONF
export APT_CONFIG=$apt_dir/apt.conf
if [ "$(id -u)" -ne 0 ]; then
  echo "APT::Sandbox::User \"$(id -un)\";" >>"$apt_dir/apt.conf"
fi
echo "windows-deps: fetching $stamp_text"
apt-get -q update
(cd "$top/src" && apt-get -q source --download-only "glfw3=$glfw_version" \
  "imgui=$imgui_version" "sqlite3=$sqlite_version" "googletest=$gtest_version")
for dsc in "$top"/src/*.dsc; do
  (cd "$top/src" && dpkg-source --no-check -x "$dsc" >/dev/null)
done
src_of() { find "$top/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
work=$top/work
rm -rf "$work"
mkdir -p "$work"

# GLFW and GoogleTest: their own CMake builds, static.
cmake_build() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$work/$name.log"
  cmake --build "$work/$name" -j "$jobs" >>"$work/$name.log"
  cmake --install "$work/$name" >>"$work/$name.log"
}

# Compiles each source of a library with the given flags, three at a time, into an archive.
archive() {
  local lib=$1 compiler=$2 flags=$3
  shift 3
  local objdir=$work/$lib
  mkdir -p "$objdir"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'obj="$0/$(echo "$1" | tr / _).o"; $2 $3 -c "$1" -o "$obj"' "$objdir" {} "$compiler" "$flags"
  $ar rcs "$prefix/lib/lib$lib.a" "$objdir"/*.o
}

# SQLite: the amalgamation generated on this machine (tclsh), compiled with Debian's options.
# The chain is serial (configure, the amalgamation, one large file to compile), so it runs
# beside the other libraries' builds, which keep the other cores busy meanwhile.
build_sqlite() {
  sqlite_src=$(src_of sqlite3)
  mkdir -p "$work/sqlite-gen"
  (cd "$work/sqlite-gen" && "$sqlite_src/configure" --disable-tcl --enable-fts4 --enable-fts5 \
    --enable-json >"$work/sqlite-gen.log" && make -j "$jobs" sqlite3.c >>"$work/sqlite-gen.log")
  sqlite_flags="-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA"
  sqlite_flags+=" -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4"
  sqlite_flags+=" -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1"
  sqlite_flags+=" -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1"
  sqlite_flags+=" -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW"
  sqlite_flags+=" -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION"
  sqlite_flags+=" -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1"
  sqlite_flags+=" -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1"
  sqlite_flags+=" -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK"
  sqlite_flags+=" -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB"
  sqlite_flags+=" -DSQLITE_MAX_VARIABLE_NUMBER=250000"
  archive sqlite3 "$cc" "$sqlite_flags" "$work/sqlite-gen/sqlite3.c"
  cp "$work/sqlite-gen/sqlite3.h" "$work/sqlite-gen/sqlite3ext.h" "$prefix/include/"
}
build_sqlite &
sqlite_pid=$!
trap 'kill "$sqlite_pid" 2>/dev/null || true' EXIT

cmake_build glfw "$(src_of glfw3)" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
  -DGLFW_BUILD_DOCS=OFF
cmake_build googletest "$(src_of googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# stb: Debian's headers (platform-neutral) and the implementations Debian's libstb carries
# for what ImGui and the text code use.
mkdir -p "$prefix/include/stb"
cp /usr/include/stb/*.h "$prefix/include/stb/"
cat >"$work/stb_impl.c" <<'C'
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
C
archive stb "$cc" "-O2 -I$prefix/include/stb" "$work/stb_impl.c"
cat >"$prefix/lib/pkgconfig/stb.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include/stb
libdir=\${prefix}/lib

Name: stb
Description: single-file public domain libraries for C/C++
Version: $stb_version
Libs: -L\${libdir} -lstb
Cflags: -I\${includedir}
PC

# Dear ImGui as Debian builds it: without its own copies of stb_rect_pack and stb_truetype,
# taking Debian's, with the GLFW and OpenGL 3 backends.
imgui_src=$(src_of imgui)
imgui_flags="-O2 -I$imgui_src -I$prefix/include -DIMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION"
imgui_flags+=" -DIMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
imgui_flags+=" -DIMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION"
imgui_flags+=" -DIMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>"
archive imgui "$cxx" "$imgui_flags" "$imgui_src"/imgui*.cpp "$imgui_src"/misc/cpp/*.cpp \
  "$imgui_src/backends/imgui_impl_glfw.cpp" "$imgui_src/backends/imgui_impl_opengl3.cpp"
mkdir -p "$prefix/include/imgui/backends"
cp "$imgui_src"/*.h "$imgui_src"/misc/cpp/*.h "$prefix/include/imgui/"
cp "$imgui_src"/backends/imgui_impl_glfw.h "$imgui_src"/backends/imgui_impl_opengl3*.h \
  "$prefix/include/imgui/backends/"
cat >"$prefix/lib/pkgconfig/imgui.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui

Name: imgui
Description: Bloat-free Immediate Mode Graphical User interface for C++
Version: ${imgui_version%%+*}
Requires: stb
Libs: -L\${libdir} -limgui
Cflags: -I\${includedir}
PC

if ! wait "$sqlite_pid"; then
  echo "windows-deps: SQLite did not build (its configure and amalgamation: $work/sqlite-gen.log)" >&2
  exit 1
fi
trap - EXIT

echo "$stamp_text" >"$prefix/.versions"
echo "windows-deps: built $prefix"
