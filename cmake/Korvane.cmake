# Build helpers shared by every library folder.
#
#   korvane_library(<target> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...])
#       sources: src/**/*.cpp of the calling folder; public headers: include/
#   korvane_tests(<target> [DEPS <deps>...])
#       one GoogleTest binary from tests/**/*.cpp on korvane_test_main, each test registered
#       with CTest (korvane_test_discovery)
#   korvane_xvfb_test(<name> TARGET <test executable> [TIMEOUT <s>] [ARGS <args>...])
#       a window test under a virtual X server (cores/quarn-core/xvfb/run.sh), skipped
#       (exit 77) without one or when none of its tests passed (korvane_test_main), leak
#       checks off (the GL driver keeps its allocations)
#   korvane_test_discovery(<test executable>)
#       each test of a GoogleTest binary registered with CTest on its own; a skipped one
#       (GoogleTest's "[  SKIPPED ]" line, or exit 77 from korvane_test_main) counts as skipped
#   korvane_fuzzers([DEPS <deps>...])
#       one libFuzzer target fuzz_<stem> per fuzz/<stem>.cpp (only with KORVANE_FUZZ);
#       seed inputs, when any, sit in fuzz/seeds/<stem>/

add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE -Wall -Wextra)
# The language tables are built at compile time; clang's default budget of constant-evaluation
# steps is a thirty-second of GCC's and too small for the largest table. Both get GCC's.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=33554432>)
endif()
if(KORVANE_WERROR)
  target_compile_options(korvane_warnings INTERFACE -Werror)
endif()

if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every fuzz target and what it links, and nothing else (`make fuzz` builds only this).
  add_custom_target(korvane_fuzz_targets)
endif()

set(KORVANE_SOURCE_ROOT ${CMAKE_SOURCE_DIR})

# The standard headers most libraries include, precompiled once per tree and reused by every
# library target (korvane_use_std_pch) instead of being parsed again in each batch and file.
add_library(korvane_std_pch STATIC ${CMAKE_SOURCE_DIR}/cores/base/pch/std_pch.cpp)
target_link_libraries(korvane_std_pch PRIVATE korvane_warnings)
target_precompile_headers(korvane_std_pch PRIVATE ${CMAKE_SOURCE_DIR}/cores/base/pch/std_pch.hpp)
function(korvane_use_std_pch name)
  target_precompile_headers(${name} REUSE_FROM korvane_std_pch)
endfunction()

# A source named *_linux.cpp is built for Linux only, one named *_windows.cpp for Windows only.
function(korvane_platform_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "(_linux\\.cpp|/linux/[^/]+\\.cpp)$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

function(korvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  korvane_platform_sources(srcs)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} korvane_warnings)
    korvane_use_std_pch(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# How test code is compiled (the code under test keeps its own flags):
# - GCC 12 warns falsely of overlapping copies in std::string built from literals (GCC bug
#   105329), and in a unity build the warning moves with what is inlined where; the test code,
#   which builds strings from literals everywhere, is compiled without it.
# - In an optimized build the test code is compiled at -O1: a test batch spends most of its
#   time generating the test bodies and the templates they instantiate, which -O3 makes about
#   half as slow again while the tests run the same checks on the same optimized libraries.
# - The standard library, GoogleTest and GoogleMock come from one precompiled header
#   (test-support/pch/test_pch.hpp), made once per tree by korvane_test_pch and
#   reused by every test target, instead of being parsed again in every batch.
set(KORVANE_TEST_OPTIMIZE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
function(korvane_test_build_options name)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
                                         ${KORVANE_TEST_OPTIMIZE})
  if(TARGET korvane_test_pch AND NOT name STREQUAL "korvane_test_pch")
    target_precompile_headers(${name} REUSE_FROM korvane_test_pch)
  endif()
endfunction()

function(korvane_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT KORVANE_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  korvane_platform_sources(srcs)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                             ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  korvane_test_build_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} korvane_test_support GTest::gmock
                                        korvane_test_main korvane_warnings)
  korvane_test_discovery(${name})
endfunction()

function(korvane_test_discovery target)
  if(CMAKE_CROSSCOMPILING)
    # A cross-built binary cannot be asked for its tests here: `make windows-test` runs each
    # one listed in windows-tests.txt as one process under Wine.
    set_property(GLOBAL APPEND PROPERTY KORVANE_CROSS_TESTS ${target})
    return()
  endif()
  # A case that skips (GTEST_SKIP) is reported to CTest as skipped, not passed.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "KORVANE_SOURCE_ROOT=${KORVANE_SOURCE_ROOT}"
                                  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                                  SKIP_RETURN_CODE 77)
endfunction()

function(korvane_xvfb_test name)
  cmake_parse_arguments(ARG "" "TARGET;TIMEOUT" "ARGS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                   sh ${KORVANE_SOURCE_ROOT}/cores/quarn-core/xvfb/run.sh
                   $<TARGET_FILE:${ARG_TARGET}> ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${ARG_TIMEOUT})
endfunction()

function(korvane_fuzzers)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT KORVANE_FUZZ)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(fuzz_${stem} ${src})
    target_include_directories(fuzz_${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(fuzz_${stem} PRIVATE ${ARG_DEPS} korvane_warnings)
    target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(korvane_fuzz_targets fuzz_${stem})
  endforeach()
endfunction()

#   korvane_benchmark(<name> SOURCES <files>... DEPS <deps>...)
#       one Google Benchmark binary bench_<name> (only with KORVANE_BUILD_BENCH)
function(korvane_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KORVANE_BUILD_BENCH)
    return()
  endif()
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark korvane_warnings)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
