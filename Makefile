# Two commands for users: `make demo` and `make test`. Both set up, build, then run.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build test fuzz demo bench clean wasm

setup:
	@scripts/setup

# Extra CMake options; the test command builds with warnings as errors, as CI does.
CMAKE_OPTIONS ?=
test: CMAKE_OPTIONS += -DQN_WERROR=ON

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_OPTIONS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The WebAssembly build (build/web: quorlin.wasm, quorlin.mjs and the page).
wasm: setup
	@JOBS=$(JOBS) scripts/wasm/build $(BUILD)

# The wasm build's tests run in node and in Chromium once `make wasm` has been run.
test: build
	@if [ -f $(BUILD)/wasm/build.ninja ]; then JOBS=$(JOBS) scripts/wasm/build $(BUILD); fi
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The benchmarks are not part of the test build: they are built here.
bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benches

# The fuzz targets of the outside bytes (the JSON call and reader, the binary polynomial
# call, the symbolic call), built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, run for 100 s in all.
fuzz: setup
	@JOBS=$(JOBS) scripts/sanitize fuzz 100

demo: build
	@scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD)
