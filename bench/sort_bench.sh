#!/usr/bin/env bash
# The sort stage on one large listing against the pipeline a sysop would use:
#   { head -n 6 FILES.BBS; tail -n +7 FILES.BBS | LC_ALL=C sort --parallel=1; } > KSTS.TMP && mv KSTS.TMP FILES.BBS
# Listings of 10,000, 100,000 and 1,000,000 entries (6 header lines, random
# order) come from make-area; each is sorted by `kestal /L /S /N /F-C:\AREA`
# and by the pipeline, from the same starting file, several times in turn.
# Reported: median wall time of each, their ratio, kestal's peak memory
# against the listing's size, and how kestal's time grows with the listing.
#
#   bench/sort_bench.sh path/to/kestal [sizes...]
# Environment: RUNS (runs per size, default 5), MAKE_AREA (generator path).
set -euo pipefail

kestal=${1:?usage: $0 path/to/kestal [sizes...]}
shift
case "$kestal" in /*) ;; *) kestal=$PWD/$kestal ;; esac
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
runs=${RUNS:-5}
# shellcheck source=bench/make_area.sh
source "$(dirname "$0")/make_area.sh"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs $timer (GNU time) for peak memory" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestal-sort-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/BBS"
# Board directory, board name, an unused line, then 0, the header-line count 6,
# and the two colour lines; no ignored files.
printf 'C:\\BBS\r\nBench Board\r\nunused\r\n0\r\n6\r\n7,0,0\r\n0,7,0\r\n---\r\n' > "$work/BBS/KESTAL.CTL"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%10s %10s %12s %12s %7s %11s %8s\n' lines "MB" "kestal s" "pipeline s" ratio "peak MB" "peak/size"
first_time=""
first_size=""
for n in "${sizes[@]}"; do
  area="$work/AREA"
  rm -rf "$area"
  python3 "$make_area" --seed 1 --header 6 --order random --listing-only --files "$n" --quiet "$area"
  cp "$area/FILES.BBS" "$work/original"
  bytes=$(stat -c %s "$work/original")
  : > "$work/k.times"
  : > "$work/p.times"
  : > "$work/k.rss"
  for ((r = 0; r < runs; r++)); do
    cp "$work/original" "$area/FILES.BBS"
    sync
    t0=$(now)
    (cd "$work/BBS" && KESTAL_DRIVE_C="$work" KESTAL_PATH='C:\BBS' \
      "$timer" -f %M -o "$work/rss" "$kestal" /L /S /N '/F-C:\AREA' > "$work/transcript" 2>&1)
    t1=$(now)
    calc "$t1 - $t0" >> "$work/k.times"
    cat "$work/rss" >> "$work/k.rss"
    if ! grep -q "Sorting FILES.BBS in C:\\\\AREA" "$work/transcript"; then
      echo "kestal did not sort the listing:" >&2
      cat "$work/transcript" >&2
      exit 1
    fi
    if [ "$r" -eq 0 ] && [ "$(LC_ALL=C sort "$area/FILES.BBS" | md5sum)" != "$(LC_ALL=C sort "$work/original" | md5sum)" ]; then
      echo "kestal's listing does not hold the same lines as the original" >&2
      exit 1
    fi

    cp "$work/original" "$area/FILES.BBS"
    sync
    t0=$(now)
    (cd "$area" && "$timer" -f %M -o "$work/rss" sh -c \
      '{ head -n 6 FILES.BBS; tail -n +7 FILES.BBS | LC_ALL=C sort --parallel=1; } > KSTS.TMP && mv KSTS.TMP FILES.BBS')
    t1=$(now)
    calc "$t1 - $t0" >> "$work/p.times"
  done
  kt=$(median < "$work/k.times")
  pt=$(median < "$work/p.times")
  rss_kb=$(sort -n "$work/k.rss" | tail -1)
  printf '%10d %10.1f %12.3f %12.3f %7.2f %11.1f %8.2f\n' "$n" "$(calc "$bytes / 1048576")" "$kt" "$pt" \
    "$(calc "$kt / $pt")" "$(calc "$rss_kb / 1024")" "$(calc "$rss_kb * 1024 / $bytes")"
  if [ -z "$first_time" ]; then
    first_time=$kt
    first_size=$n
  fi
  last_time=$kt
  last_size=$n
done
if [ "$last_size" != "$first_size" ]; then
  growth=$(calc "$last_time / $first_time")
  scale=$(calc "$last_size / $first_size")
  nlogn=$(calc "$scale * log($last_size) / log($first_size)")
  printf 'kestal time grows %.1fx from %d to %d lines (n: %.0fx, n log n: %.1fx)\n' "$growth" "$first_size" "$last_size" "$scale" "$nlogn"
fi
echo "goal: ratio at most 0.60 at 1,000,000 lines, peak memory at most 2.5x the listing"
