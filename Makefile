# Front door: make, make test, make demo, make bench, make install.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps test demo bench fuzz fuzz-build install clean

all: build/kestal

deps:
	@scripts/install-deps.sh build

build/kestal: deps
	@cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS)

# Every test: unit tests and end-to-end tests, built with AddressSanitizer and
# UBSan, and a few seconds of each fuzz target.
test: fuzz-build
	@cmake -S . -B build-test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTAL_SANITIZE=ON \
	  -DKESTAL_FUZZ_BINARY_DIR=$(CURDIR)/build-fuzz >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS)

# The main job on a scratch copy of the example board.
demo:
	@scripts/install-deps.sh demo
	@$(MAKE) --no-print-directory build/kestal
	@examples/run-demo.sh build/kestal

# The fuzz targets (fuzz/), built with clang in a build dir of their own.
fuzz-build:
	@scripts/install-deps.sh test
	@cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DKESTAL_FUZZ=ON -DKESTAL_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS, side by side.
FUZZ_SECONDS ?= 300
fuzz: fuzz-build
	@fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench:
	@scripts/install-deps.sh bench
	@cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTAL_TESTS=OFF -DKESTAL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bench/run.sh build-bench/kestal

install: build/kestal
	@cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-test build-bench build-fuzz
