#!/usr/bin/env bash
# Door runs with this script's helper playing the caller (bench/door_bench.py):
#  - check: a door check (/A /N /X, ANSI caller) of a generated area of FILES
#           files over a socket pair, read as fast as possible, against the same
#           check at the local console with its output to a file (goal: within
#           1.5 times), and the write calls on the link per line sent (goal:
#           fewer than one)
#  - idle:  CPU time of a door left waiting for a key for IDLE_SECONDS, over a
#           socket and over a pseudo-terminal (goal: under 0.03 s in 30 s)
#  - echo:  keystroke to echo at a line prompt over a socket pair, KEYS keys
#           (goal: median under 1 ms)
#
# Usage: bench/door_bench.sh [path/to/kestal] [check|idle|echo ...]
#        (FILES=10000 RUNS=5 IDLE_SECONDS=30 KEYS=1000 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kestal=$(realpath "${1:-build/kestal}")
shift || true
# shellcheck source=bench/make_area.sh
source "$here/make_area.sh"

exec python3 "$here/door_bench.py" "$kestal" "$make_area" "$@"
