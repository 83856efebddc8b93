#!/usr/bin/env bash
# Runs every benchmark script in bench/ against one kestal binary.
#   bench/run.sh build/kestal
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/kestal" >&2
  exit 2
fi
kestal=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)

status=0
for script in "$here"/*_bench.sh; do
  [ -e "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$kestal" || status=1
  echo
done
# The directory scan on its own, against a bare readdir loop and find | sort.
if [ -x "$(dirname "$kestal")/scan_bench" ]; then
  echo "== scan_bench (100,000 files)"
  "$(dirname "$kestal")/scan_bench" 100000 || status=1
fi
exit $status
