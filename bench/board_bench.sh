#!/usr/bin/env bash
# The whole board as a nightly cron job meets it, against the same work done
# area by area with the shell pipeline a sysop would write.
#
# The board: AREAS areas (default 1,000) of FILES files (default 500) with the
# drift make-area gives them (make_board in bench/make_area.sh), listed in
# FLSEARCH.CTL, KESTAL.FDS describing new ZIP, ARJ and TXT files. Each run starts
# from the same listings (put back and synced before the run). Commands:
#  - kestal /L /A /N  and  kestal /L /A  (the cron job without and with backups)
#  - the pipeline, for each area in turn:
#      cp FILES.BBS FILES.BAK && sync FILES.BAK                  (with backups)
#      tail | tr | cut | sort (listed names), find | sed | sort (files),
#      comm -23 (dead entries), comm -13 (unlisted files)
#      { head -n 6 FILES.BBS; tail -n +7 FILES.BBS | sort; } > KSTS.TMP &&
#        sync KSTS.TMP && mv KSTS.TMP FILES.BBS
# each on every core and held to two (taskset -c 0,1), the order rotating from
# round to round so that all of them see the same machine.
#
# Reported: the median wall time of each with its spread (lowest and highest
# run), kestal's time as a ratio of the pipeline's, and what one area costs.
# Then where kestal's time goes: the cost of each stage per area, from runs
# that leave it out (/N, /X), and, where strace is installed, the system calls
# of one run of /L /A per area (counts and time, strace -c -w).
#
#   bench/board_bench.sh path/to/kestal [areas [files]]
# Environment: RUNS (rounds, default 3), MAKE_AREA (generator path).
set -euo pipefail
export LC_NUMERIC=C

kestal=${1:?usage: $0 path/to/kestal [areas [files]]}
case "$kestal" in /*) ;; *) kestal=$PWD/$kestal ;; esac
areas=${2:-1000}
files=${3:-500}
runs=${RUNS:-3}
# shellcheck source=bench/figures.sh
source "$(dirname "$0")/figures.sh"
# shellcheck source=bench/make_area.sh
source "$(dirname "$0")/make_area.sh"
command -v taskset >/dev/null || { echo "needs taskset (util-linux)" >&2; exit 2; }
two_cores=(taskset -c 0,1)
[ "$(nproc)" -ge 2 ] || two_cores=()

work=$(mktemp -d "${TMPDIR:-/tmp}/kestal-board-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
board=$work/board
make_board "$board" "$areas" "$files"
# The listings as generated, to put back before every run; every area has a
# backup already, so that each run replaces one.
mkdir -p "$work/pristine"
(cd "$board" && find FILES -name FILES.BBS -print0 | xargs -0 cp --parents -t "$work/pristine")
for area in "$board"/FILES/*/; do cp "$area/FILES.BBS" "$area/FILES.BAK"; done
mkdir -p "$work/pipe"

# The pipeline over every area; $1 is 1 for backups.
cat >"$work/pipeline.sh" <<'EOF'
backup=$1 board=$2 tmp=$3
for area in "$board"/FILES/*/; do
  cd "$area" || exit 1
  if [ "$backup" = 1 ]; then cp FILES.BBS FILES.BAK && sync FILES.BAK || exit 1; fi
  tail -n +7 FILES.BBS | tr -d '\r' | cut -d' ' -f1 | LC_ALL=C sort >"$tmp/listed" &&
    find . -maxdepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort >"$tmp/files" &&
    LC_ALL=C comm -23 "$tmp/listed" "$tmp/files" >"$tmp/dead" &&
    LC_ALL=C comm -13 "$tmp/listed" "$tmp/files" >"$tmp/unlisted" &&
    { head -n 6 FILES.BBS; tail -n +7 FILES.BBS | LC_ALL=C sort; } >KSTS.TMP &&
    sync KSTS.TMP && mv KSTS.TMP FILES.BBS || exit 1
done
EOF

restore() {
  cp -r "$work/pristine/FILES/." "$board/FILES/"
  sync
}

kestal_run() {  # prefix words..., --, options...
  local prefix=()
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done
  shift
  (cd "$board/BBS" && KESTAL_DRIVE_C="$board" KESTAL_PATH='C:\BBS' "${prefix[@]}" "$kestal" "$@" \
    </dev/null >"$work/transcript" 2>&1)
  if ! grep -q "Total: $areas areas, .*, 0 areas passed over" "$work/transcript"; then
    echo "kestal did not work every area:" >&2
    tail -n 5 "$work/transcript" >&2
    exit 1
  fi
}

# One timed run of command $1 on the board as generated; its time goes to
# $work/times.$1.
run() {
  restore
  local t0=$EPOCHREALTIME
  case $1 in
    kN) kestal_run -- /L /A /N ;;
    kN2) kestal_run "${two_cores[@]}" -- /L /A /N ;;
    kB) kestal_run -- /L /A ;;
    kB2) kestal_run "${two_cores[@]}" -- /L /A ;;
    pN) sh "$work/pipeline.sh" 0 "$board" "$work/pipe" ;;
    pN2) "${two_cores[@]}" sh "$work/pipeline.sh" 0 "$board" "$work/pipe" ;;
    pB) sh "$work/pipeline.sh" 1 "$board" "$work/pipe" ;;
    pB2) "${two_cores[@]}" sh "$work/pipeline.sh" 1 "$board" "$work/pipe" ;;
    kX) kestal_run -- /L /A /N /X ;;
  esac
  local t1=$EPOCHREALTIME
  calc "$t1 - $t0" >>"$work/times.$1"
}

commands=(kN pN kB pB kN2 pN2 kB2 pB2)
for c in "${commands[@]}" kX; do : >"$work/times.$c"; done
run kN  # warms the page cache
: >"$work/times.kN"
for ((r = 0; r < runs; r++)); do
  for ((c = 0; c < ${#commands[@]}; c++)); do
    run "${commands[(c + r) % ${#commands[@]}]}"
  done
  run kX
done
declare -A med=()
declare -A cell=()
for c in "${commands[@]}" kX; do
  read -r m lo hi < <(stats <"$work/times.$c")
  med[$c]=$m
  cell[$c]=$(printf '%.2f [%.2f-%.2f]' "$m" "$lo" "$hi")
done

echo "whole board: $areas areas of $files files; medians of $runs rounds, [lowest-highest] seconds"
printf '%-22s %-6s  %-20s %-20s %6s  %9s %9s\n' run cores kestal pipeline ratio "ms/area k" "ms/area p"
row() {  # label, cores, kestal command, pipeline command
  printf '%-22s %-6s  %-20s %-20s %6.2f  %9.2f %9.2f\n' "$1" "$2" "${cell[$3]}" "${cell[$4]}" \
    "$(calc "${med[$3]} / ${med[$4]}")" "$(calc "${med[$3]} * 1000 / $areas")" "$(calc "${med[$4]} * 1000 / $areas")"
}
row "/L /A /N (no backup)" all kN pN
row "/L /A /N (no backup)" two kN2 pN2
row "/L /A (with backup)" all kB pB
row "/L /A (with backup)" two kB2 pB2
echo "goal: kestal at most 0.25 of the pipeline's time, on all cores and on two"

echo
echo "kestal's time per area by stage (all cores):"
printf '  check (/L /A /N /X)       %7.2f ms\n' "$(calc "${med[kX]} * 1000 / $areas")"
printf '  sort stage (/N less /X)   %7.2f ms\n' "$(calc "(${med[kN]} - ${med[kX]}) * 1000 / $areas")"
printf '  backups (/L /A less /N)   %7.2f ms\n' "$(calc "(${med[kB]} - ${med[kN]}) * 1000 / $areas")"

if command -v strace >/dev/null; then
  restore
  (cd "$board/BBS" && KESTAL_DRIVE_C="$board" KESTAL_PATH='C:\BBS' strace -f -c -w -o "$work/strace" \
    "$kestal" /L /A </dev/null >/dev/null 2>&1)
  echo
  echo "system calls of one run of /L /A, per area (strace -c -w; its times include strace's own cost):"
  printf '  %-12s %8s %10s %7s\n' call count "ms" share
  awk -v areas="$areas" '
    $1 ~ /^[0-9.]+$/ && NF >= 5 {
      name = $NF; calls = $4; secs = $2
      if (name == "total") next
      total += secs; count[name] = calls; time[name] = secs
    }
    END {
      n = 0
      for (name in time) order[++n] = name
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (time[order[j]] > time[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
      for (i = 1; i <= n && i <= 12; i++) {
        name = order[i]
        printf "  %-12s %8.2f %10.3f %6.1f%%\n", name, count[name] / areas, time[name] * 1000 / areas, 100 * time[name] / total
      }
    }' "$work/strace"
fi
