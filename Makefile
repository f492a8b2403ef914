# The whole set-up: `make run` and `make test` install what is missing,
# build, and start the app or run every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_PRESET ?= default

.PHONY: all deps configure build test run bench format clean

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

run: build
	@if [ -n "$$DISPLAY" ]; then $(BUILD_DIR)/bin/quillex; \
	else scripts/with-desktop sh -c 'echo "make run: Quillex runs on the private display $$DISPLAY (README: Commands)" >&2; exec "$$0"' $(BUILD_DIR)/bin/quillex; fi

bench: build
	scripts/with-desktop bench/run-all $(BUILD_DIR)

# Applies the project's clang-format style to every tracked C++ file.
format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
