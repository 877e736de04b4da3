# The two commands of the README: `make run` and `make test`.
BUILD ?= build
DIR ?= run
JOBS ?= $(shell nproc)

.PHONY: run test build bootstrap test-sanitize test-tsan clean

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

# The tests of the threaded code under ThreadSanitizer: the PNG writer's
# parts, the stamp's batches of pages and forEachParallel.
TSAN_TESTS := image_png_writer_test pdfstamp_stamp_document_test platform_parallel_test
test-tsan: bootstrap
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEALWICK_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	set -e; for t in $(TSAN_TESTS); do TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/$$t; done

clean:
	rm -rf $(BUILD) build-sanitize build-tsan
