# The whole set-up: `make run` and `make test` install what is missing,
# build, and start the app or run every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_PRESET ?= default

.PHONY: all deps configure build test test-asan fuzz fuzz-build run bench format clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake --preset $(CMAKE_PRESET)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	scripts/with-desktop ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600

# The whole suite under AddressSanitizer, UBSan and LeakSanitizer (a Debug
# build of its own in build-asan). Too long for .ci/run: run it by hand.
test-asan:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_PRESET=asan

# Every fuzz target under libFuzzer (clang, build-fuzz) for FUZZ_SECONDS
# each, FUZZ_JOBS at a time. New inputs stay in build-fuzz/corpus, faults in
# build-fuzz/artifacts; `make test` runs the seeds in tests/fuzz only.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4

build-fuzz/build.ninja:
	cmake --preset fuzz

# The fuzz targets compiled only: .ci/run builds them, so that code only GCC
# takes fails there.
fuzz-build: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target quillex_fuzz_targets

fuzz: fuzz-build
	scripts/run-fuzz build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

run: build
	@if [ -n "$$DISPLAY" ]; then $(BUILD_DIR)/bin/quillex; \
	else scripts/with-desktop sh -c 'echo "make run: Quillex runs on the private display $$DISPLAY (README: Commands)" >&2; exec "$$0"' $(BUILD_DIR)/bin/quillex; fi

bench: build
	scripts/with-desktop bench/run-all $(BUILD_DIR)

# Applies the house style: clang-format to every tracked C++ file, Prettier
# to the front end.
format:
	scripts/check-format --write

clean:
	rm -rf $(BUILD_DIR)
