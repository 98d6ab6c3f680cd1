# Korvane: the set-up commands (`make run`, `make acceptance`, `make test`), the checks, the
# kit gallery's screenshots (`make gallery`) and the benchmarks. The builds that CI makes
# (test, asan-test, fuzz) and the benchmarks treat warnings as errors.
BUILD      ?= build/release
ASAN_BUILD ?= build/asan
FUZZ_BUILD ?= build/fuzz
WINDOWS_BUILD ?= build/windows
WINDOWS_DEPS  ?= build/windows-deps/prefix
BENCH_BUILD?= build/bench
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
WERROR     := -DKORVANE_WERROR=ON
# Every build made through this file compiles its sources in batches of 16 per translation unit
# (CMake's unity build): the headers are parsed once per batch instead of once per file, which
# cuts the compile time about fourfold. A plain cmake build compiles file by file, which keeps
# rebuilds after a one-file edit small.
UNITY      := -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16

.PHONY: all deps build test test-build test-run asan-build asan-run run acceptance gallery bench asan-test fuzz format format-check layers windows windows-test windows-package clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(UNITY) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test: test-build
	$(MAKE) test-run

# The tests of a tree that test-build has built.
test-run:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(UNITY) $(WERROR) $(CMAKE_ARGS)
	bash scripts/build-tree.sh $(BUILD) $(JOBS)

# The window with the startup screen; without an X server one line says so and the headless
# acceptance run takes its place.
run: build
	@if [ -n "$$DISPLAY" ]; then \
	  $(BUILD)/bin/korvane; \
	else \
	  echo "korvane: the window needs an X server and DISPLAY is not set (xvfb-run make run gives one); running the headless acceptance run into out/acceptance instead"; \
	  mkdir -p out/acceptance && \
	  $(BUILD)/bin/korvane --acceptance-smoke --output-dir out/acceptance; \
	fi

# The headless acceptance run only.
acceptance: build
	mkdir -p out/acceptance
	$(BUILD)/bin/korvane --acceptance-smoke --output-dir out/acceptance

asan-test: asan-build
	$(MAKE) asan-run

asan-run:
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The sanitizer tree is built by clang, which compiles this tree at -O0 with the sanitizers in
# about two thirds of GCC's time.
asan-build: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DKORVANE_SANITIZE=ON -DKORVANE_GALLERY_SHOTS=OFF $(UNITY) \
	  $(WERROR) $(CMAKE_ARGS)
	bash scripts/build-tree.sh $(ASAN_BUILD) $(JOBS)

# The fuzz tree keeps line tables only (-g1), as the sanitizer tree does.
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
	  -DKORVANE_FUZZ=ON -DKORVANE_BUILD_TESTS=OFF $(UNITY) $(WERROR) $(CMAKE_ARGS)
	bash scripts/build-tree.sh $(FUZZ_BUILD) $(JOBS) --target korvane_fuzz_targets
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $${FUZZ_SECONDS:-20}

gallery: build
	bash scripts/gallery-shots.sh $(BUILD)/bin/quarn-gallery out/gallery

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON \
	  -DKORVANE_BUILD_TESTS=OFF $(WERROR) $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bash scripts/run-benchmarks.sh $(BENCH_BUILD)

# The Windows program and its test binaries, cross-built with MinGW-w64 (scripts/windows-deps.sh
# builds the libraries once); windows-test runs those tests under Wine.
windows: deps
	bash scripts/windows-deps.sh $(abspath $(WINDOWS_DEPS))
	bash scripts/windows-build.sh $(WINDOWS_BUILD) $(abspath $(WINDOWS_DEPS)) $(JOBS)

windows-test: windows
	bash scripts/windows-test.sh $(WINDOWS_BUILD)
	# The window tests of korvane.exe under Wine, run from the Release tree (test-build).
	cd $(BUILD) && KORVANE_WINDOWS_EXECUTABLE=$(abspath $(WINDOWS_BUILD))/bin/korvane.exe \
	  ctest -R '^korvane_wine_window$$' --output-on-failure

# build/windows/korvane-<version>-windows-x64.zip: korvane.exe, any DLL it needs that is not a
# part of Windows, the third-party notices and licences, and a text on USBPcap, read back and
# checked before it is kept.
windows-package: windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target korvane
	python3 scripts/windows/package.py $(WINDOWS_BUILD)

# Rewrites every C++ file as clang-format 14 writes it; format-check changes nothing.
format: deps
	bash scripts/format.sh

format-check: deps
	bash scripts/format.sh --check

# Includes and links point down the layer order (docs/architecture.md, "The layers").
layers: deps
	python3 scripts/check-layers.py

clean:
	rm -rf build out
