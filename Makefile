# The two commands of the README: `make run` and `make test`. Both install what is missing
# first (scripts/install-deps), then build with CMake.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
RELEASE_DIR := build/release
TEST_DIR := build/test

.PHONY: run test deps release build-test bench

deps:
	scripts/install-deps

release: deps
	$(CMAKE) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF -DQUORVALE_BENCH=OFF
	$(CMAKE) --build $(RELEASE_DIR) -j $(JOBS) --target quorvale quorvale-trace

run: release
	./$(RELEASE_DIR)/quorvale

build-test: deps
	$(CMAKE) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS)

test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUORVALE_TESTS=OFF
	$(CMAKE) --build build/bench -j $(JOBS) --target quorvale_bench
	./build/bench/bench/quorvale_bench
