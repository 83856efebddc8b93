# Front door: make, make test, make demo, make bench, make install, make deb,
# make screenshots.
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The system's python3, which has the Debian packages pexpect and pyte.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps test demo bench fuzz fuzz-build install deb screenshots clean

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

# The program, its manual page, the README and the example board; DESTDIR
# stages the files under another root (packaging).
install: build/kestal
	@DESTDIR="$(DESTDIR)" cmake --install build --prefix $(PREFIX)

# The Debian package, kestal_<version>_<arch>.deb at the top of the checkout:
# apt install ./kestal_*.deb
deb:
	@scripts/install-deps.sh deb
	@scripts/build-deb.sh build-deb .

# The README's pictures, drawn by the current program in a pseudo-terminal.
screenshots:
	@scripts/install-deps.sh test
	@$(MAKE) --no-print-directory build/kestal
	@$(PYTHON) scripts/screenshots.py --kestal build/kestal --out docs

clean:
	rm -rf build build-test build-bench build-fuzz build-deb
