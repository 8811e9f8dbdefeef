# The two commands of the README: `make run` and `make test`. Both install what is missing
# first (scripts/install-deps), then build with CMake.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
RELEASE_DIR := build/release
TEST_DIR := build/test
SOFT_REAL_DIR := build/softreal

.PHONY: run test deps release build-test bench bench-soft-real soft-real sanitize fuzz-short aarch64 format install deb web serve-web test-web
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
deb: deps
	$(CMAKE) -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF -DQUORVALE_BENCH=OFF \
		-DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	$(CMAKE) --build $(DEB_DIR) -j $(JOBS)
	cd $(DEB_DIR) && cpack -G DEB

build-test: deps
	$(CMAKE) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_WERROR=ON
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS)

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

fuzz-short: deps
	scripts/run-fuzzers $(FUZZ_SECONDS)

# Formats every tracked C++ file with the clang-format that install-deps installs; the tests
# check that nothing has drifted (scripts/check-format).
format: deps
	scripts/check-format --fix

bench: deps
	$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF
	$(CMAKE) --build build/bench -j $(JOBS) --target quorvale_bench
	./build/bench/bench/quorvale_bench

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
