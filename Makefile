# Two commands on a fresh machine: `make run` and `make test`. CMake does the building.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
JOBS       ?= $(shell nproc)
SPEC       ?= samples/*.*
PREFIX     ?= /usr/local

.PHONY: all build run test test-normal test-sanitize clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kirvo '$(SPEC)'

test-normal: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-sanitize:
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DKIRVO_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(BUILD_SAN) -j $(JOBS) --output-on-failure

test: test-normal test-sanitize

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
