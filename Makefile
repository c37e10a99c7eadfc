# Thin wrapper over CMake + Ninja. `make run` starts Tolvex, `make test` runs the tests.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

SANITIZE_DIR ?= build-sanitize

.PHONY: all bootstrap configure build run test bench bench-build fuzz sanitize clean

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

# Builds every bench without running one: CI does this so that a bench cannot stop building unseen.
bench-build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench

bench: bench-build
	@for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done

# Every fuzz target for FUZZ_SECONDS (default 600) each, in build-fuzz; see scripts/fuzz.
fuzz:
	@JOBS=$(JOBS) bash scripts/fuzz $(FUZZ_SECONDS)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer with leak checking, in a build
# folder of its own. Slow (several times `make test`), so not part of it.
sanitize: bootstrap
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTOLVEX_SANITIZE=ON ; \
	fi
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	@rm -rf $(BUILD_DIR)
