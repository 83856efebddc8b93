#!/usr/bin/env bash
# Builds the Debian package kestal_<version>_<arch>.deb from this checkout.
# Usage: scripts/build-deb.sh [build directory] [output directory]
# The build is a release build installed under /usr; the package lands in the
# output directory (default: the top of the checkout) and its name is printed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build-deb}")
out_dir=$(realpath -m "${2:-$source_dir}")
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DKESTAL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build_dir" -j "$jobs" >/dev/null
rm -f "$build_dir"/kestal_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
mkdir -p "$out_dir"
for deb in "$build_dir"/kestal_*.deb; do
  cp "$deb" "$out_dir/"
  echo "$out_dir/$(basename "$deb")"
done
