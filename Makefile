# Two commands on a fresh machine: `make run` and `make test`. CMake does the building.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
JOBS       ?= $(shell nproc)
SPEC       ?= samples/*.*
PREFIX     ?= /usr/local

.PHONY: all build run test test-normal test-sanitize man-lint install uninstall deb clean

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
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(BUILD_SAN) -j $(JOBS) --output-on-failure

# The manual page must format without a single warning.
man-lint:
	@out=$$(groff -ww -z -man kirvo.1 2>&1); [ -z "$$out" ] || { echo "$$out"; exit 1; }
	@if command -v mandoc >/dev/null; then \
	  out=$$(mandoc -Tlint kirvo.1 2>&1); [ -z "$$out" ] || { echo "$$out"; exit 1; }; fi

test: test-normal test-sanitize man-lint

# bin/kirvo and share/man/man1/kirvo.1 below PREFIX; DESTDIR is honoured for staged installs.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes exactly what the last install wrote (CMake lists it in install_manifest.txt, without
# DESTDIR and without a final newline); give the same DESTDIR as to the install.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -fv -- "$(DESTDIR)$$f"; done < $(BUILD)/install_manifest.txt
	rm -f $(BUILD)/install_manifest.txt

# Debian package: $(BUILD)/kirvo_<version>_<arch>.deb
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
