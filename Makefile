# The commands of the README: `make run` and `make test`; for the Windows
# program, `make windows` and `make test-windows`. Each configuration is a
# preset of CMakePresets.json, so that `cmake --preset NAME` gives the same.
BUILD ?= build
DIR ?= run
JOBS ?= $(shell nproc)

.PHONY: run test build bootstrap test-sanitize test-tsan fuzz clean package package-windows windows test-windows

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake --preset default -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

run: bootstrap
	cmake --preset default -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target sealwick
	mkdir -p "$(DIR)"
	cd "$(DIR)" && exec "$(abspath $(BUILD))/src/sealwick"

test: build
	@scripts/bootstrap --test
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer. The
# build also turns on SEALWICK_DEV (-Werror -Wconversion -Wshadow), so CI
# checks the strict warnings without a further full build.
test-sanitize: bootstrap
	@scripts/bootstrap --test
	cmake --preset sanitize
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# The Debian package, judged by lintian (remarks explained in README.md), its
# unit by systemd-analyze. Made in the default build folder, whose program is
# already built; SEALWICK_PACKAGE is switched off again afterwards, whatever
# happens, so that later builds there do not make the package files.
package:
	@scripts/bootstrap --package
	set -e; trap 'cmake -S $(CURDIR) -B $(abspath $(BUILD)) -DSEALWICK_PACKAGE=OFF >/dev/null' EXIT; \
	  cmake --preset default -B $(BUILD) -DSEALWICK_PACKAGE=ON; \
	  cmake --build $(BUILD) -j $(JOBS) --target sealwick package_files; \
	  cd $(BUILD) && cpack -G DEB
	lintian --fail-on error,warning $(BUILD)/sealwick_*_amd64.deb
	scripts/verify-unit $(BUILD)/sealwick_*_amd64.deb

# The Windows zip and installer (.msi) beside build-windows/sealwick.exe
# (made by `make windows`).
package-windows:
	@scripts/bootstrap --windows
	scripts/package-windows build-windows

# sealwick.exe, cross-built with MinGW-w64 against static libraries made from
# Debian's source packages (cached; see scripts/windows-deps).
windows:
	@scripts/bootstrap --windows
	deps=$$(scripts/windows-deps) && cmake --preset windows -DSEALWICK_WINDOWS_DEPS="$$deps" $(WINDOWS_CMAKE_FLAGS)
	cmake --build build-windows -j $(JOBS) --target sealwick

# The tests under wine, then the Windows and Linux programs' outputs compared.
# The installer's test has a wine prefix of its own, which it installs into.
# The build turns on SEALWICK_DEV, so the strict warnings are checked where
# Windows differs (32-bit long, its own headers); the program comes out the same.
test-windows: build
	@scripts/bootstrap --test
	$(MAKE) windows WINDOWS_CMAKE_FLAGS=-DSEALWICK_DEV=ON
	cmake --build build-windows -j $(JOBS)
	scripts/wine-run --prepare
	SEALWICK_WINEPREFIX=$(CURDIR)/build-windows/msi-wineprefix scripts/wine-run --prepare
	cd build-windows && ctest --output-on-failure -j $(JOBS)
	tests/windows/same_output.sh $(BUILD)/src/sealwick build-windows/sealwick.exe


# The tests of the threaded code under ThreadSanitizer: the PNG writer's
# parts, the stamp's batches of pages and forEachParallel.
TSAN_TESTS := image_png_writer_test pdfstamp_stamp_document_test platform_parallel_test
test-tsan: bootstrap
	cmake --preset tsan
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	set -e; for t in $(TSAN_TESTS); do TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/$$t; done

# Every fuzz target for FUZZ_SECONDS each under AddressSanitizer and
# UndefinedBehaviorSanitizer, from generated seeds and the corpus kept in
# fuzz/corpus/; fails on a crash (see fuzz/run).
FUZZ_SECONDS ?= 60
# The targets are the lines of fuzz/targets.def; FUZZ_TARGETS=NAME runs one.
FUZZ_TARGETS ?= $(shell sed -n 's/^FUZZ_TARGET.\([a-z0-9_]*\),.*/\1/p' fuzz/targets.def)
fuzz:
	@scripts/bootstrap --fuzz
	cmake --preset fuzz
	cmake --build build-fuzz -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	fuzz/run build-fuzz $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) build-sanitize build-tsan build-windows build-fuzz
