# Front door: make, make test, make demo, make bench, make install.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps test demo bench install clean

all: build/kestal

deps:
	@scripts/install-deps.sh build

build/kestal: deps
	@cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS)

# Every test: unit tests and end-to-end tests, built with AddressSanitizer and UBSan.
test:
	@scripts/install-deps.sh test
	@cmake -S . -B build-test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTAL_SANITIZE=ON >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS)

# The main job on a scratch copy of the example board.
demo:
	@scripts/install-deps.sh demo
	@$(MAKE) --no-print-directory build/kestal
	@examples/run-demo.sh build/kestal

bench:
	@scripts/install-deps.sh bench
	@cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF -DKESTAL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bench/run.sh build-bench/kestal

install: build/kestal
	@cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-test build-bench
