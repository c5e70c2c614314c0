# Tamberlo: `make run` sets up, builds and starts the program; `make test` sets up, builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# WERROR=1 (CI) turns compiler warnings into errors.
WERROR ?= 0
CMAKE_WERROR := $(if $(filter 1,$(WERROR)),ON,OFF)

.PHONY: setup configure build run test clean

setup:
	@$(SUDO) bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLO_WERROR=$(CMAKE_WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Running needs only the program, not the tests, sanitized copies and benchmarks.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Tamberlo
	@$(BUILD)/Tamberlo

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	@rm -rf $(BUILD)
