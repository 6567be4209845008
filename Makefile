# Two commands for users: `make demo` and `make test`. Both set up, build, then run.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build test demo bench clean wasm

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The WebAssembly build (build/web: quorlin.wasm, quorlin.mjs and the page).
wasm: setup
	@JOBS=$(JOBS) scripts/wasm/build $(BUILD)

# The wasm build's tests run in node and in Chromium when emscripten is installed.
test: build
	@if command -v emcc >/dev/null 2>&1; then JOBS=$(JOBS) scripts/wasm/build $(BUILD); fi
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD)
