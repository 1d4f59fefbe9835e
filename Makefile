# Two commands on a fresh machine: `make run` and `make test`. CMake does the building.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_TSAN ?= build-tsan
BUILD_DEB  ?= $(BUILD)/deb
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
SPEC       ?= samples/*.*
PREFIX     ?= /usr/local
# ON makes compiler warnings errors (CI builds so); a newer compiler's new warnings must not
# stop anyone else's build.
WERROR     ?= OFF
# How `make program`, `make run` and `make install` link the program: runtime (the C++ run-time
# linked in, the C library shared), static or static-pie (everything linked in; see the
# README's performance section for what each costs). The tests always run the runtime link:
# they preload a fault shim into the program, which a static program would not load.
LINK       ?= runtime

# Every target configures the build directory afresh, so that any order of targets works in
# one directory: the program's targets configure the tests only where GoogleTest is installed
# (and build none of them), the test targets require them.
configure = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=$(2) -DKIRVO_TESTS=$(3) -DKIRVO_WERROR=$(WERROR)

.PHONY: all program build run test test-normal test-sanitize test-thread man-lint coverage install uninstall deb clean

all: program

# The program and the files installed with it; no test program.
program:
	$(call configure,$(BUILD),$(BUILD_TYPE),AUTO) -DKIRVO_LINK=$(LINK)
	cmake --build $(BUILD) -j $(JOBS) --target kirvo kirvo_docs

# Everything, tests included.
build:
	$(call configure,$(BUILD),$(BUILD_TYPE),ON) -DKIRVO_LINK=runtime
	cmake --build $(BUILD) -j $(JOBS)

# ./ only before a relative BUILD, so that an absolute one works too.
run: program
	$(if $(filter /%,$(BUILD)),,./)$(BUILD)/kirvo '$(SPEC)'

test-normal: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-sanitize:
	$(call configure,$(BUILD_SAN),Debug,ON) -DKIRVO_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(BUILD_SAN) -j $(JOBS) --output-on-failure

# The thread sanitizer over the unit and end-to-end tests: the program reads ahead on worker
# threads in every listing, so every test that runs it runs threads. Left out: the tests that
# limit the address space (the sanitizer reserves far more of it), the one that traces every
# system call (the sanitizer makes its own), and the job-control one (the sanitizer holds a
# signal back until the program next calls into it, and a stop that comes late misses the
# shell's turn with the terminal).
TSAN_LEFT_OUT = ^DriveLimits\.Memory|^ArchiveWalkDepth\.RunningOutOfMemory|^TracedRun\.|^KeyWait\.JobControl
test-thread:
	$(call configure,$(BUILD_TSAN),Debug,ON) -DKIRVO_TSAN=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD_TSAN) -j $(JOBS) --output-on-failure \
	  -E '$(TSAN_LEFT_OUT)'

# The manual page must format without a single warning.
man-lint:
	@out=$$(groff -ww -z -man kirvo.1 2>&1); [ -z "$$out" ] || { echo "$$out"; exit 1; }
	@if command -v mandoc >/dev/null; then \
	  out=$$(mandoc -Tlint kirvo.1 2>&1); [ -z "$$out" ] || { echo "$$out"; exit 1; }; fi

test: test-normal test-sanitize test-thread man-lint

# Which lines of each room the fuzz targets' corpora reach (clang; see fuzz/README.md).
coverage:
	fuzz/coverage.sh

# bin/kirvo, share/man/man1/kirvo.1.gz and share/doc/kirvo/ below PREFIX; DESTDIR is honoured
# for staged installs. CMake's list of what it installed (install_manifest.txt, without DESTDIR)
# is kept as installed.txt: cpack installs through CMake too and rewrites install_manifest.txt.
install: program
	cmake --install $(BUILD) --prefix $(PREFIX)
	cp $(BUILD)/install_manifest.txt $(BUILD)/installed.txt

# Removes exactly what the last install wrote; give the same DESTDIR as to the install. A listed
# file that is not there (a wrong DESTDIR, say) fails the uninstall and keeps the list.
uninstall:
	@test -f $(BUILD)/installed.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	@failed=0; \
	while IFS= read -r f || [ -n "$$f" ]; do \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then rm -v -- "$(DESTDIR)$$f" || failed=1; \
	  else echo "not installed: $(DESTDIR)$$f"; failed=1; fi; \
	done < $(BUILD)/installed.txt; \
	[ $$failed = 0 ] && rm -f $(BUILD)/installed.txt

# Debian package: $(BUILD)/kirvo_<version>_<arch>.deb, from a build directory of its own below
# BUILD that builds the program as Debian builds its packages (flags from dpkg-buildflags, the
# C++ run-time as a shared library); `make run` and the benchmarks link the run-time in.
deb:
	$(call configure,$(BUILD_DEB),$(BUILD_TYPE),OFF) -DKIRVO_PACKAGE_BUILD=ON
	cmake --build $(BUILD_DEB) -j $(JOBS) --target kirvo kirvo_docs
	cpack --config $(BUILD_DEB)/CPackConfig.cmake -G DEB -B $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN)
