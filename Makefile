# Set-up on a fresh Debian 12 machine: `make run` and `make test`.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
WIN_BUILD   ?= build-windows
JOBS        ?= $(shell nproc)
PREFIX      ?= /usr/local
CMAKE_FLAGS ?= -DZELT_WERROR=ON
# The fuzz targets build apart from the rest with clang and libFuzzer;
# `make fuzz` runs each of them this many seconds.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CC      ?= clang-16
FUZZ_CXX     ?= clang++-16

.PHONY: all deps build build-asan build-tsan build-fuzz build-windows windows-deps package-windows run lint format-check test test-release test-asan test-tsan test-fuzz test-windows fuzz bench install package clean

all: build

deps:
	scripts/install-deps

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/Makefile:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZELT_SANITIZE=ON $(CMAKE_FLAGS)

build-asan: deps $(ASAN_BUILD)/Makefile
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The engine's tests alone under ThreadSanitizer: packing and reading run
# worker threads beside the calling one.
$(TSAN_BUILD)/Makefile:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZELT_SANITIZE_THREAD=ON -DZELT_WINDOW=OFF $(CMAKE_FLAGS)

build-tsan: deps $(TSAN_BUILD)/Makefile
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_tests

$(FUZZ_BUILD)/Makefile:
	cmake -S . -B $(FUZZ_BUILD) -DZELT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) $(CMAKE_FLAGS)

build-fuzz: deps $(FUZZ_BUILD)/Makefile
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	$(FUZZ_BUILD)/make_seeds $(FUZZ_BUILD)/seeds

# zelt.exe for 64-bit Windows, cross-built with MinGW-w64.
windows-deps: deps
	scripts/build-windows-deps $(WIN_BUILD)

$(WIN_BUILD)/Makefile:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DZELT_WINDOWS_DEPS=$(abspath $(WIN_BUILD))/deps $(CMAKE_FLAGS)

build-windows: windows-deps $(WIN_BUILD)/Makefile
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The MSI installers of both programs, stripped: build-windows/zelt_<version>_x64.msi
# for all users and zelt_<version>_x64_user.msi for the current user.
package-windows: build-windows
	cmake --build $(WIN_BUILD) --target windows_installer

run: build
	$(BUILD)/zelt $(ARGS)

# The shell scripts that `make lint` checks; its options are in .shellcheckrc.
# `make lint SHELL_SCRIPTS="..."` checks others.
SHELL_SCRIPTS ?= scripts/build-windows-deps scripts/check-includes scripts/fetch-debian-source \
  scripts/install-deps scripts/run-stages scripts/test-windows \
  scripts/test-windows-installer fuzz/run-fuzzers tests/packaging/install_test.sh \
  bench/inputs bench/pack-many-names bench/progress-truth bench/report bench/run-all bench/suite \
  $(wildcard tests/window/*.sh)

# It also checks every #include against the rule of its layer.
lint: deps
	shellcheck $(SHELL_SCRIPTS)
	scripts/check-includes

# The C++ sources against .clang-format, changing nothing; `make test` runs it.
FORMAT_SOURCES ?= $(shell git ls-files '*.cpp' '*.hpp' '*.h' '*.c')

format-check: deps
	clang-format-16 --dry-run -Werror $(FORMAT_SOURCES)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The pack, test and extract tests. The comparison of the tree search with
# and without its threads encodes megabytes six times over for its bytes
# alone, which take ThreadSanitizer minutes; the threads it starts are those
# of the other encoder tests.
TSAN_TESTS ?= ^(PackTest|ParallelPackTest|ParallelLzma2|Lzma2|FaultTest|ExtractTest|ReadArchive)\.
TSAN_SKIPPED ?= ^Lzma2\.TheTreeSearchWithoutThreadsWritesTheSameBytes$$

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan_suppressions.txt" ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' -E '$(TSAN_SKIPPED)'

# A short run of every fuzz target over its seeds; `make fuzz` is the long one.
test-fuzz: build-fuzz
	fuzz/run-fuzzers $(FUZZ_BUILD) 0

# The stages one after the other, with a table of how long each took at the
# end; the Windows libraries are a stage of their own, built once.
TEST_STAGES ?= lint format-check test-release test-asan test-tsan test-fuzz windows-deps test-windows

test:
	scripts/run-stages $(MAKE) $(TEST_STAGES)

fuzz: build-fuzz
	fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-windows: package-windows
	scripts/test-windows $(WIN_BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack

# The peers and the mixed tree are needed by the benchmarks alone.
bench: build
	scripts/install-deps 7zip gnuplot-nox binutils-source zstd
	bench/run-all

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
