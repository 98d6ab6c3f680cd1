#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the test oracles need.
# Idempotent: packages already installed are skipped; apt-get update runs at most once.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing and sanitizers (clang-14 with libFuzzer)
  clang-14 libclang-rt-14-dev
  # libraries the program links (libpcap: live capture of the usbmon buses)
  libsqlite3-dev zlib1g-dev libpcap-dev
  # the window: Dear ImGui 1.86 with its GLFW/OpenGL3 backends, GLFW 3.3, Mesa; Xvfb for tests
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri xvfb xauth
  # the window-manager tests of the frameless window: an EWMH window manager, real pointer
  # input under Xvfb and the cursor image query of their X11 helper (they skip without openbox);
  # the DAMAGE extension, through which the black-box window tests see each presented frame
  openbox xdotool libxfixes-dev libxdamage-dev
  # the window tests: xprop and xwininfo, and Xlib to close the window as a window manager
  # would (zenity or yad, the file dialogs' tool, is left to the user's system)
  x11-utils libx11-dev
  # PNG screenshots of the kit gallery and the window tests (stb_image_write, stb_image)
  libstb-dev
  # fonts embedded into the executable at build time
  fonts-inter fonts-inter-variable fonts-noto-cjk fonts-dejavu-core
  # test oracles (never linked)
  sqlite3 tshark qpdf poppler-utils
  # the format and layering checks
  clang-format-14 python3
  # the Windows cross-build (make windows) and its tests under Wine (make windows-test); the
  # Windows libraries are built from Debian's source packages by scripts/windows-deps.sh, whose
  # SQLite amalgamation needs tclsh and whose source download needs dpkg-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 tcl dpkg-dev
)

if [ "$#" -gt 0 ]; then packages+=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
