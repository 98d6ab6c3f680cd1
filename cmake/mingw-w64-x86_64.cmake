# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). Libraries come from the MinGW sysroot and from the prefix
# that scripts/windows-deps.sh builds (KORVANE_WINDOWS_DEPS, passed on the command line).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(korvane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${korvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${korvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${korvane_mingw}-windres)
set(CMAKE_AR ${korvane_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${korvane_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${korvane_mingw})
if(KORVANE_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${KORVANE_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${KORVANE_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: the program and its tests need no MinGW or library DLL beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
