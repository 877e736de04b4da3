# The two commands of the README: `make run` and `make test`.
BUILD ?= build
DIR ?= run
JOBS ?= $(shell nproc)

.PHONY: run test build bootstrap test-sanitize clean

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
	@scripts/bootstrap --test
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: bootstrap
	@scripts/bootstrap --test
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSEALWICK_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-sanitize
