#!/usr/bin/env bash
# Installs what building and testing Kestal needs, when it is missing (Debian 12).
# Usage: scripts/install-deps.sh [build|test|demo|bench|deb]
set -euo pipefail
what=${1:-test}

build_pkgs="g++ cmake make pkg-config libgtest-dev libtelnet-dev libarchive-dev"
test_pkgs="python3 python3-pexpect python3-pyte zip unzip arj arc jlha-utils lhasa p7zip-full libfaketime faketime telnet socat strace clang libclang-rt-14-dev"
bench_pkgs="hyperfine time"
# Packaging: dpkg-shlibdeps finds the libraries the program needs; man-db checks
# the manual page.
deb_pkgs="dpkg-dev file"
man_pkgs="man-db"

case "$what" in
  build) want="$build_pkgs" ;;
  demo)  want="$build_pkgs zip unzip arj arc jlha-utils p7zip-full" ;;
  test)  want="$build_pkgs $test_pkgs $deb_pkgs $man_pkgs" ;;
  deb)   want="$build_pkgs $deb_pkgs" ;;
  bench) want="$build_pkgs $test_pkgs $bench_pkgs" ;;
  *) echo "usage: $0 [build|test|demo|bench|deb]" >&2; exit 2 ;;
esac

missing=""
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "Missing packages:$missing (run this script as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq $missing
