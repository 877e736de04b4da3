# The two commands of the README: `make run` and `make test`.
BUILD ?= build
DIR ?= run
JOBS ?= $(shell nproc)

.PHONY: run test build bootstrap test-sanitize clean package package-windows

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target sealwick
	mkdir -p "$(DIR)"
	cd "$(DIR)" && exec "$(abspath $(BUILD))/src/sealwick"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: bootstrap
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSEALWICK_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# The Debian package, judged by lintian (remarks explained in README.md), its
# unit by systemd-analyze.
package:
	@scripts/bootstrap --package
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEALWICK_PACKAGE=ON
	cmake --build $(BUILD) -j $(JOBS) --target sealwick package_files
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error,warning $(BUILD)/sealwick_*_amd64.deb
	scripts/verify-unit $(BUILD)/sealwick_*_amd64.deb

# The Windows zip beside build-windows/sealwick.exe (made by `make windows`).
package-windows:
	scripts/package-windows build-windows

clean:
	rm -rf $(BUILD) build-sanitize
