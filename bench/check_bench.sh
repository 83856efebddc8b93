#!/usr/bin/env bash
# The area check against the shell pipeline that finds the same two differences.
#
# For each size N: a generated area of N files and a listing of about N entries
# (5% dead entries, 5% unlisted files, repeats, blank and continuation lines).
#  - check:    kestal /L /A /N /X /F-C:\FILES\AREA, output to a file, stdin closed
#  - pipeline: the listed names (name field of the entry lines) and the directory's
#              files, each through LC_ALL=C sort --parallel=1, then comm -23 (dead)
#              and comm -13 (unlisted)
#  - full:     the same run without /X: the check, then the sort of the listing
# Each figure is the median of RUNS runs; ratio = check / pipeline (goal: <= 0.5).
#
# Usage: bench/check_bench.sh [path/to/kestal] [sizes...]   (RUNS=5 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kestal=$(realpath "${1:-build/kestal}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
runs=${RUNS:-5}
# shellcheck source=bench/make_area.sh
source "$here/make_area.sh"

header=6
work=$(mktemp -d "${TMPDIR:-/tmp}/kestal-check-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One board per size: C:\BBS with a control file asking for 6 header lines, and
# the pristine area kept aside for the runs that change it.
board_for() {
  local n=$1 root=$work/board-$1
  mkdir -p "$root/BBS" "$root/FILES"
  printf 'C:\\BBS\r\nBench board\r\n\r\n0\r\n%d\r\n7,0,0\r\n0,7,0\r\n---\r\n' "$header" >"$root/BBS/KESTAL.CTL"
  "$make_area" --seed 1 --header "$header" --files "$n" --quiet "$root/PRISTINE"
  cp -a "$root/PRISTINE" "$root/FILES/AREA"
  echo "$root"
}

run_kestal() {  # root, options...
  local root=$1
  shift
  (cd "$root/BBS" && KESTAL_DRIVE_C="$root" KESTAL_PATH='C:\BBS' "$kestal" "$@" '/F-C:\FILES\AREA' \
    >"$work/transcript.txt" </dev/null)
}

run_pipeline() {  # area directory
  local area=$1
  (cd "$area" &&
    tail -n +$((header + 1)) FILES.BBS | tr -d '\r' | cut -d' ' -f1 | LC_ALL=C sort --parallel=1 >"$work/listed" &&
    find . -maxdepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort --parallel=1 >"$work/files" &&
    LC_ALL=C comm -23 "$work/listed" "$work/files" >"$work/dead" &&
    LC_ALL=C comm -13 "$work/listed" "$work/files" >"$work/unlisted")
}

printf '%-8s %12s %12s %8s %12s\n' files check_s pipeline_s ratio full_s
for n in "${sizes[@]}"; do
  root=$(board_for "$n")
  run_kestal "$root" /L /A /N /X  # warm the page cache
  : >"$work/t_check"
  : >"$work/t_pipe"
  : >"$work/t_full"
  for ((i = 0; i < runs; i++)); do
    # The check and the pipeline take turns, so that both see the same machine.
    t0=$(now); run_kestal "$root" /L /A /N /X; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/t_check"
    t0=$(now); run_pipeline "$root/FILES/AREA"; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/t_pipe"
    rm -rf "$root/FILES/AREA" && cp -a "$root/PRISTINE" "$root/FILES/AREA"
    t0=$(now); run_kestal "$root" /L /A /N; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/t_full"
    rm -rf "$root/FILES/AREA" && cp -a "$root/PRISTINE" "$root/FILES/AREA"
  done
  check=$(median <"$work/t_check")
  pipe=$(median <"$work/t_pipe")
  full=$(median <"$work/t_full")
  ratio=$(awk -v a="$check" -v b="$pipe" 'BEGIN { printf "%.6f", a / b }')
  printf '%-8s %12.4f %12.4f %8.3f %12.4f\n' "$n" "$check" "$pipe" "$ratio" "$full"
  rm -rf "$root"
done
