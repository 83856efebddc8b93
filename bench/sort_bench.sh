#!/usr/bin/env bash
# The sort stage on one large listing against the pipelines a sysop would use:
#   { head -n 6 FILES.BBS; tail -n +7 FILES.BBS | LC_ALL=C sort $OPTS; } > KSTS.TMP && mv KSTS.TMP FILES.BBS
# with OPTS --parallel=1, and with sort's default threads. Listings of 1,000 to
# 1,000,000 entries (6 header lines, random order) come from make-area; each
# round sorts the same starting file with every command in turn (the order
# rotating from round to round), so that all of them see the same machine:
#  - kestal:   kestal /L /S /N /F-C:\AREA, held to two cores (taskset -c 0,1)
#  - sort -p1: the pipeline with --parallel=1, held to two cores
#  - sort 2c:  the pipeline with sort's default threads, held to two cores
#  - sort all: the pipeline with sort's default threads on every core
# Reported per size: the median wall time of each with its spread (lowest and
# highest run), kestal's time as a ratio of each pipeline's median, kestal's
# peak memory (GNU time -v's maximum resident set size, from a run of its own)
# against the listing's size; then how kestal's time grows from each size to
# the next.
#
#   bench/sort_bench.sh path/to/kestal [sizes...]
# Environment: RUNS (rounds per size, default 7), MAKE_AREA (generator path).
set -euo pipefail
export LC_NUMERIC=C

kestal=${1:?usage: $0 path/to/kestal [sizes...]}
shift
case "$kestal" in /*) ;; *) kestal=$PWD/$kestal ;; esac
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000 1000000)
runs=${RUNS:-7}
# shellcheck source=bench/figures.sh
source "$(dirname "$0")/figures.sh"
# shellcheck source=bench/make_area.sh
source "$(dirname "$0")/make_area.sh"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs $timer (GNU time) for peak memory" >&2; exit 2; }
command -v taskset >/dev/null || { echo "needs taskset (util-linux)" >&2; exit 2; }
two_cores=(taskset -c 0,1)
# A machine with one core: the commands run on it.
[ "$(nproc)" -ge 2 ] || two_cores=()

work=$(mktemp -d "${TMPDIR:-/tmp}/kestal-sort-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/BBS"
# Board directory, board name, an unused line, then 0, the header-line count 6,
# and the two colour lines; no ignored files.
printf 'C:\\BBS\r\nBench Board\r\nunused\r\n0\r\n6\r\n7,0,0\r\n0,7,0\r\n---\r\n' >"$work/BBS/KESTAL.CTL"

# The sysop's pipeline; its arguments are sort's options.
pipeline='{ head -n 6 FILES.BBS; tail -n +7 FILES.BBS | LC_ALL=C sort "$@"; } > KSTS.TMP && mv KSTS.TMP FILES.BBS'

# One timed run of command $1 on a fresh copy of the listing; its time goes to
# $work/times.$1.
run() {
  cp "$work/original" "$work/AREA/FILES.BBS"
  local t0=$EPOCHREALTIME
  case $1 in
    kestal)
      (cd "$work/BBS" && KESTAL_DRIVE_C="$work" KESTAL_PATH='C:\BBS' "${two_cores[@]}" \
        "$kestal" /L /S /N '/F-C:\AREA' >"$work/transcript" 2>&1)
      ;;
    p1) (cd "$work/AREA" && "${two_cores[@]}" sh -c "$pipeline" sh --parallel=1) ;;
    p2c) (cd "$work/AREA" && "${two_cores[@]}" sh -c "$pipeline" sh) ;;
    pall) (cd "$work/AREA" && sh -c "$pipeline" sh) ;;
  esac
  local t1=$EPOCHREALTIME
  calc "$t1 - $t0" >>"$work/times.$1"
  if [ "$1" = kestal ]; then
    if ! grep -q 'Sorting FILES.BBS in C:\\AREA' "$work/transcript"; then
      echo "kestal did not sort the listing:" >&2
      cat "$work/transcript" >&2
      exit 1
    fi
    if [ ! -s "$work/expected" ]; then
      # The sorted entries hold the same lines as the original.
      tail -n +7 "$work/original" | LC_ALL=C sort >"$work/expected"
      if ! tail -n +7 "$work/AREA/FILES.BBS" | LC_ALL=C sort | cmp -s - "$work/expected"; then
        echo "kestal's listing does not hold the same lines as the original" >&2
        exit 1
      fi
    fi
  fi
}

commands=(kestal p1 p2c pall)
echo "sort stage against the sort pipelines; medians of $runs rounds, [lowest-highest] seconds"
printf '%9s %6s  %-22s %-22s %-22s %-22s %6s %6s %6s %8s %5s\n' lines MB kestal "sort -p1 (2 cores)" \
  "sort (2 cores)" "sort (all cores)" k/p1 k/2c k/all "peak MB" peak/size
declare -a medians=()
for n in "${sizes[@]}"; do
  rm -rf "$work/AREA" "$work"/times.* "$work/expected"
  python3 "$make_area" --seed 1 --header 6 --order random --listing-only --files "$n" --quiet "$work/AREA"
  cp "$work/AREA/FILES.BBS" "$work/original"
  bytes=$(stat -c %s "$work/original")
  sync
  run kestal  # warms the page cache and checks the result
  : >"$work/times.kestal"
  # Peak memory from a run of its own: GNU time costs a few milliseconds.
  cp "$work/original" "$work/AREA/FILES.BBS"
  (cd "$work/BBS" && KESTAL_DRIVE_C="$work" KESTAL_PATH='C:\BBS' "$timer" -v -o "$work/time-v" \
    "$kestal" /L /S /N '/F-C:\AREA' >/dev/null 2>&1)
  rss_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time-v")
  for ((r = 0; r < runs; r++)); do
    for ((c = 0; c < ${#commands[@]}; c++)); do
      run "${commands[(c + r) % ${#commands[@]}]}"
    done
  done
  declare -A med=()
  cells=()
  for c in "${commands[@]}"; do
    read -r m lo hi < <(stats <"$work/times.$c")
    med[$c]=$m
    cells+=("$(printf '%.3f [%.3f-%.3f]' "$m" "$lo" "$hi")")
  done
  printf '%9d %6.1f  %-22s %-22s %-22s %-22s %6.2f %6.2f %6.2f %8.1f %5.2f\n' "$n" "$(calc "$bytes / 1048576")" \
    "${cells[@]}" "$(calc "${med[kestal]} / ${med[p1]}")" "$(calc "${med[kestal]} / ${med[p2c]}")" \
    "$(calc "${med[kestal]} / ${med[pall]}")" "$(calc "$rss_kb / 1024")" "$(calc "$rss_kb * 1024 / $bytes")"
  medians+=("${med[kestal]}")
  unset med
done

print_growth "kestal's time" 9
echo "goals at 1,000,000 lines: k/p1 at most 0.25, k/2c and k/all at most 0.5, peak memory at most 1.5x the listing"
