# Thin wrapper over CMake + Ninja. `make run` starts Tolvex, `make test` runs the tests.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test bench fuzz clean

all: build

bootstrap:
	@bash scripts/bootstrap

configure: bootstrap
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) ; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/install-desktop-entry $(BUILD_DIR)/bin/tolvex || true
	@$(BUILD_DIR)/bin/tolvex

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench
	@for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done

# Every fuzz target for FUZZ_SECONDS (default 600) each, in build-fuzz; see scripts/fuzz.
fuzz:
	@bash scripts/fuzz $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD_DIR)
