# The two commands of the README: `make run` and `make test`. Both install what is missing
# first (scripts/install-deps), then build with CMake.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
RELEASE_DIR := build/release
TEST_DIR := build/test
SOFT_REAL_DIR := build/softreal

.PHONY: run test deps release build-test bench bench-soft-real soft-real sanitize fuzz-short aarch64 format install deb web serve-web test-web
.PHONY: test-arches cross-traces aarch64-desktop deb-arm64 update-reference-pictures
# The test builds treat warnings as errors, as CI does.
SANITIZER_OPTIONS := -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_WERROR=ON
FUZZ_SECONDS ?= 15

deps:
	scripts/install-deps

release: deps
	$(CMAKE) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF -DQUORVALE_BENCH=OFF
	$(CMAKE) --build $(RELEASE_DIR) -j $(JOBS) --target quorvale quorvale-trace

run: release
	./$(RELEASE_DIR)/quorvale

# Installs the programs, desktop entry, metadata, icons and manuals under PREFIX (DESTDIR, if
# given, is put in front of every path, as packagers expect).
PREFIX ?= /usr/local
install: release
	$(CMAKE) --build $(RELEASE_DIR) -j $(JOBS)
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(RELEASE_DIR) --prefix "$(PREFIX)"

# The Debian package, built with Debian's compiler and linker flags (hardening included),
# into build/deb.
DEB_DIR := build/deb
DEB_FLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
# `make deb ARCH=arm64` (or `make deb-arm64`) builds the arm64 package with the aarch64 cross
# toolchain into build/deb-arm64, with arm64's flags and dpkg-shlibdeps looking up the arm64
# libraries (DEB_HOST_ARCH).
# ARCH is taken from the command line only: the environment's ARCH belongs to other tools.
ifneq ($(origin ARCH),command line)
ARCH :=
endif
DEB_TOOLCHAIN :=
DEB_TOOLCHAIN_arm64 := --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
ifneq ($(ARCH),)
ifeq ($(DEB_TOOLCHAIN_$(ARCH))$(filter $(ARCH),$(shell dpkg --print-architecture 2>/dev/null)),)
$(error make deb: there is no cross toolchain for ARCH=$(ARCH); arm64 has one)
endif
DEB_DIR := build/deb-$(ARCH)
DEB_FLAGS := DEB_HOST_ARCH=$(ARCH) $(DEB_FLAGS)
DEB_ENV := DEB_HOST_ARCH=$(ARCH)
DEB_TOOLCHAIN := $(DEB_TOOLCHAIN_$(ARCH))
endif
deb: deps
	$(CMAKE) -S . -B $(DEB_DIR) $(DEB_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF -DQUORVALE_BENCH=OFF \
		-DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	$(CMAKE) --build $(DEB_DIR) -j $(JOBS)
	cd $(DEB_DIR) && $(DEB_ENV) cpack -G DEB
	lintian --fail-on error $(DEB_DIR)/quorvale_*.deb

deb-arm64:
	$(MAKE) --no-print-directory deb ARCH=arm64

build-test: deps
	$(CMAKE) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_WERROR=ON
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS)

# After a deliberate change to what the renderer or the compositor draws: writes the pictures
# they draw now as the reference pictures of the tests (tests/fixtures/reference-pictures).
# Look at the new ones before committing them.
update-reference-pictures: deps
	$(CMAKE) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_WERROR=ON
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS) --target unit_tests
	QUORVALE_UPDATE_REFERENCE_PICTURES=1 ./$(TEST_DIR)/tests/unit_tests --gtest_filter='ReferencePicturesTest.*'

# Everything: the normal build's tests (unit, program, end-to-end, install), the browser tests,
# the unit and program tests again with the software real, under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the aarch64 cross build's tests under
# qemu, and a short run of every fuzzer.
test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-web
	$(MAKE) --no-print-directory soft-real
	$(MAKE) --no-print-directory sanitize
	$(MAKE) --no-print-directory aarch64
	$(MAKE) --no-print-directory cross-traces
	$(MAKE) --no-print-directory fuzz-short

# The unit, program and tracer tests again with the software extended real in place of the
# x87's long double: they test exact values, so they hold it to the same bits.
soft-real: deps
	$(CMAKE) -S . -B $(SOFT_REAL_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_SOFT_REAL=ON -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF -DQUORVALE_WERROR=ON
	$(CMAKE) --build $(SOFT_REAL_DIR) -j $(JOBS)
	cd $(SOFT_REAL_DIR) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	$(CMAKE) -S . -B build/asan $(SANITIZER_OPTIONS) -DQUORVALE_SANITIZE=address,undefined
	$(CMAKE) --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)
	$(CMAKE) -S . -B build/tsan $(SANITIZER_OPTIONS) -DQUORVALE_SANITIZE=thread
	$(CMAKE) --build build/tsan -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The core, the tracer and the unit and program tests cross-compiled for aarch64 (where long
# double is not the x87 format, so the software real is used) and run under qemu-user. From
# an x86-64 machine only: install-deps installs the cross tools there.
AARCH64_DIR := build/aarch64
aarch64: deps
ifeq ($(shell uname -m),x86_64)
	$(CMAKE) -S . -B $(AARCH64_DIR) --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
		-DCMAKE_BUILD_TYPE=Release -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF -DQUORVALE_WERROR=ON
	$(CMAKE) --build $(AARCH64_DIR) -j $(JOBS)
	cd $(AARCH64_DIR) && ctest --output-on-failure -j $(JOBS)
else
	@echo "aarch64: the cross build runs from an x86-64 machine only; skipped"
endif

# The other Debian architectures, cross-compiled and run under qemu-user (i386 on the x86-64
# processor itself), one build each in build/ARCH: i386 computes with the x87's long double,
# the others with the software real. From an x86-64 machine only.
CROSS_ARCHES := i386 armhf ppc64el s390x riscv64
CROSS_TRIPLET_i386 := i686-linux-gnu
CROSS_TRIPLET_armhf := arm-linux-gnueabihf
CROSS_TRIPLET_ppc64el := powerpc64le-linux-gnu
CROSS_TRIPLET_s390x := s390x-linux-gnu
CROSS_TRIPLET_riscv64 := riscv64-linux-gnu
CROSS_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF -DQUORVALE_WERROR=ON
# What `make test` runs of each (cross-trace-ARCH): the tracer against the x87's digests, and
# on big-endian s390x the file writers against the bytes written on x86-64, and the tests' PNG
# reader and the reference pictures read with it.
CROSS_QUICK_TARGETS_s390x := unit_tests png_tests
CROSS_QUICK_TESTS := trace\.same_bytes_as_the_hardware_build
CROSS_QUICK_TESTS_s390x := $(CROSS_QUICK_TESTS)|WavWriter|PngWriter|PngReader|ReferencePictures
$(foreach arch,$(CROSS_ARCHES),$(eval CROSS_QUICK_TESTS_$(arch) ?= $(CROSS_QUICK_TESTS)))
# The i386 build's tests run on the x86-64 processor's own x87 (see its toolchain file); its
# tracer runs under qemu-i386's emulated x87 as well.
CROSS_ALSO_TRACE_i386 := tests/trace/check_trace_digests qemu-i386 -L /usr/i686-linux-gnu \
    -E LD_LIBRARY_PATH=/usr/i686-linux-gnu/lib build/i386/quorvale-trace
ON_X86_64 := $(filter x86_64,$(shell uname -m))

CROSS_TRACE_TARGETS := $(addprefix cross-trace-,$(CROSS_ARCHES))
CROSS_TEST_TARGETS := $(addprefix cross-,$(CROSS_ARCHES))
.PHONY: $(CROSS_TRACE_TARGETS) $(CROSS_TEST_TARGETS)

cross-traces: $(CROSS_TRACE_TARGETS)

$(CROSS_TRACE_TARGETS): cross-trace-%: deps
ifneq ($(ON_X86_64),)
	$(CMAKE) -S . -B build/$* --toolchain cmake/toolchains/$(CROSS_TRIPLET_$*).cmake $(CROSS_OPTIONS)
	$(CMAKE) --build build/$* -j $(JOBS) --target quorvale-trace $(CROSS_QUICK_TARGETS_$*)
	cd build/$* && ctest --output-on-failure -j $(JOBS) -R '$(CROSS_QUICK_TESTS_$*)'
	$(CROSS_ALSO_TRACE_$*)
else
	@echo "cross-trace-$*: the cross builds run from an x86-64 machine only; skipped"
endif

# Everything of one architecture: the core, the tracer, the unit and program tests.
$(CROSS_TEST_TARGETS): cross-%: deps
ifneq ($(ON_X86_64),)
	$(CMAKE) -S . -B build/$* --toolchain cmake/toolchains/$(CROSS_TRIPLET_$*).cmake $(CROSS_OPTIONS)
	$(CMAKE) --build build/$* -j $(JOBS)
	cd build/$* && ctest --output-on-failure -j $(JOBS)
	cd build/$* && ctest -R RealSwitch --verbose | grep -o 'REAL .*'
	$(CROSS_ALSO_TRACE_$*)
else
	@echo "cross-$*: the cross builds run from an x86-64 machine only; skipped"
endif

# The desktop program for arm64, built against Debian's arm64 SDL2 (multiarch), with its
# unit, program and SDL tests under qemu-aarch64, the whole run and the text screens end to
# end in Xvfb through qemu-aarch64, and the arm64 Debian package (lintian included).
AARCH64_DESKTOP_DIR := build/aarch64-desktop
aarch64-desktop: deps
ifneq ($(ON_X86_64),)
	$(CMAKE) -S . -B $(AARCH64_DESKTOP_DIR) --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
		-DCMAKE_BUILD_TYPE=Release -DQUORVALE_BENCH=OFF -DQUORVALE_WERROR=ON
	$(CMAKE) --build $(AARCH64_DESKTOP_DIR) -j $(JOBS)
	cd $(AARCH64_DESKTOP_DIR) && ctest --output-on-failure -j $(JOBS)
else
	@echo "aarch64-desktop: the cross builds run from an x86-64 machine only; skipped"
endif

# All of every architecture: what `make test` runs of them, and the rest.
test-arches: aarch64 $(CROSS_TEST_TARGETS) aarch64-desktop deb-arm64

fuzz-short: deps
	scripts/run-fuzzers $(FUZZ_SECONDS)

# Formats every tracked C++ file with the clang-format that install-deps installs; the tests
# check that nothing has drifted (scripts/check-format).
format: deps
	scripts/check-format --fix

bench: deps
	$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF
	$(CMAKE) --build build/bench -j $(JOBS) --target quorvale_bench quorvale_video_bench
	./build/bench/bench/quorvale_bench
	taskset -c 0 ./build/bench/bench/quorvale_video_bench

# The benchmarks with the software real as the program's real (the silent point loop among them).
bench-soft-real: deps
	$(CMAKE) -S . -B build/bench-soft-real -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF -DQUORVALE_SDL=OFF -DQUORVALE_SOFT_REAL=ON
	$(CMAKE) --build build/bench-soft-real -j $(JOBS) --target quorvale_bench
	./build/bench-soft-real/bench/quorvale_bench

# The browser build: build/web holds index.html, quorvale.js and quorvale.wasm, to be served
# by any static web server. Debian's emscripten works offline; its tools need Debian's Node
# modules on NODE_PATH.
WEB_BUILD_DIR := build/emscripten
WEB_DIR := build/web
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs
web: deps
	$(EMSCRIPTEN_ENV) emcmake $(CMAKE) -S . -B $(WEB_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF \
		-DQUORVALE_BENCH=OFF -DQUORVALE_SDL=OFF -DQUORVALE_WEB_OUTPUT_DIR=$(CURDIR)/$(WEB_DIR)
	$(EMSCRIPTEN_ENV) $(CMAKE) --build $(WEB_BUILD_DIR) -j $(JOBS) --target quorvale_web

# Serves build/web on http://127.0.0.1:8000/ (PORT=N for another port).
PORT ?= 8000
serve-web: web
	scripts/serve-web --port $(PORT)

# The browser tests: the page in headless Chromium, the orbit checked against the tracer.
test-web: web build-test
	cd tests/web && QUORVALE_WEB_DIR=$(CURDIR)/$(WEB_DIR) QUORVALE_TRACE=$(CURDIR)/$(TEST_DIR)/quorvale-trace \
		QUORVALE_COMPOSE=$(CURDIR)/$(TEST_DIR)/tests/quorvale-compose-screen node --test *.test.js
