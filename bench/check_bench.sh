#!/usr/bin/env bash
# The area check against the shell pipeline that finds the same two differences.
#
# For each size N: a generated area of N files and a listing of about N entries
# (make-area --seed 1 --header 6 --order $ORDER: 5% dead entries, 5% unlisted
# files, repeats, blank and continuation lines).
#  - check:    kestal /L /A /N /X /F-C:\FILES\AREA, output to a file, stdin closed
#  - pipeline: the listed names (name field of the entry lines) and the directory's
#              files, each through LC_ALL=C sort --parallel=1, then comm -23 (dead)
#              and comm -13 (unlisted)
#  - full:     the same run without /X on a copy of the area: the check, then the
#              sort of the listing
# Each round runs every command once, the order rotating from round to round.
# Reported: the median wall time of each with its spread (lowest and highest
# run), the check's median as a ratio of the pipeline's, the check's peak memory,
# and how the check's time grows from each size to the next.
#
# Usage: bench/check_bench.sh [path/to/kestal] [sizes...]
# Environment: RUNS (rounds, default 7), ORDER (random, sorted or nearly-sorted;
# default random), MAKE_AREA (generator path).
set -euo pipefail
export LC_NUMERIC=C

here=$(cd "$(dirname "$0")" && pwd)
kestal=$(realpath "${1:-build/kestal}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
runs=${RUNS:-7}
order=${ORDER:-random}
# shellcheck source=bench/figures.sh
source "$here/figures.sh"
# shellcheck source=bench/make_area.sh
source "$here/make_area.sh"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs $timer (GNU time) for peak memory" >&2; exit 2; }

header=6
work=$(mktemp -d "${TMPDIR:-/tmp}/kestal-check-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One board per size: C:\BBS with a control file asking for 6 header lines, the
# area C:\FILES\AREA for the check, and C:\FILES\FULL, a copy that the full run
# sorts (its listing is put back after each run).
board_for() {
  local n=$1 root=$work/board-$1
  mkdir -p "$root/BBS" "$root/FILES"
  printf 'C:\\BBS\r\nBench board\r\n\r\n0\r\n%d\r\n7,0,0\r\n0,7,0\r\n---\r\n' "$header" >"$root/BBS/KESTAL.CTL"
  "$make_area" --seed 1 --header "$header" --order "$order" --files "$n" --quiet "$root/FILES/AREA"
  cp -a "$root/FILES/AREA" "$root/FILES/FULL"
  cp "$root/FILES/AREA/FILES.BBS" "$root/listing"
  sync
  echo "$root"
}

run_kestal() {  # root, area, options...
  local root=$1 area=$2
  shift 2
  (cd "$root/BBS" && KESTAL_DRIVE_C="$root" KESTAL_PATH='C:\BBS' \
    "$kestal" "$@" "/F-C:\\FILES\\$area" >"$work/transcript.txt" </dev/null)
}

# The check's peak memory in kilobytes, from a run of its own under GNU time
# (which costs a few milliseconds, kept out of the timed runs).
peak_kb() {  # root
  (cd "$1/BBS" && KESTAL_DRIVE_C="$1" KESTAL_PATH='C:\BBS' "$timer" -v -o "$work/time-v" \
    "$kestal" /L /A /N /X '/F-C:\FILES\AREA' >/dev/null </dev/null)
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time-v"
}

run_pipeline() {  # area directory
  local area=$1
  (cd "$area" &&
    tail -n +$((header + 1)) FILES.BBS | tr -d '\r' | cut -d' ' -f1 | LC_ALL=C sort --parallel=1 >"$work/listed" &&
    find . -maxdepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort --parallel=1 >"$work/files" &&
    LC_ALL=C comm -23 "$work/listed" "$work/files" >"$work/dead" &&
    LC_ALL=C comm -13 "$work/listed" "$work/files" >"$work/unlisted")
}

run() {  # root, command
  local root=$1 t0=$EPOCHREALTIME
  case $2 in
    check) run_kestal "$root" AREA /L /A /N /X ;;
    pipeline) run_pipeline "$root/FILES/AREA" ;;
    full) run_kestal "$root" FULL /L /A /N ;;
  esac
  local t1=$EPOCHREALTIME
  calc "$t1 - $t0" >>"$work/times.$2"
  if [ "$2" = full ]; then cp "$root/listing" "$root/FILES/FULL/FILES.BBS"; fi
}

commands=(check pipeline full)
echo "check (/L /A /N /X) against find + sort + comm, listings in $order order; medians of $runs rounds, [lowest-highest] seconds"
printf '%8s  %-22s %-22s %6s %8s  %-22s\n' files check pipeline ratio "peak MB" "full run (check + sort)"
declare -a medians=()
for n in "${sizes[@]}"; do
  root=$(board_for "$n")
  run "$root" check  # warms the page cache
  run "$root" pipeline
  rss_kb=$(peak_kb "$root")
  rm -f "$work"/times.*
  for ((r = 0; r < runs; r++)); do
    for ((c = 0; c < ${#commands[@]}; c++)); do
      run "$root" "${commands[(c + r) % ${#commands[@]}]}"
    done
  done
  declare -A med=()
  declare -A cell=()
  for c in "${commands[@]}"; do
    read -r m lo hi < <(stats <"$work/times.$c")
    med[$c]=$m
    cell[$c]=$(printf '%.4f [%.4f-%.4f]' "$m" "$lo" "$hi")
  done
  printf '%8d  %-22s %-22s %6.3f %8.1f  %-22s\n' "$n" "${cell[check]}" "${cell[pipeline]}" \
    "$(calc "${med[check]} / ${med[pipeline]}")" "$(calc "$rss_kb / 1024")" "${cell[full]}"
  medians+=("${med[check]}")
  unset med cell
  rm -rf "$root"
done

print_growth "the check's time" 8
echo "goals: ratio at most 0.5 at 10,000 files and at most 0.35 at 100,000"
