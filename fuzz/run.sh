#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, each for a set time, all at once.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (default: every fuzz/*_fuzz.cpp)
#
# A target starts from its seeds in fuzz/corpus/<target>/ (never written to) and
# keeps what it finds new in BUILD_DIR/corpus/<target>/, so later runs go on from
# there. An input that crashes, trips a sanitizer or an invariant, hangs for 10 s
# or takes more than 2 GB is saved as BUILD_DIR/findings/<target>-<kind>-<hash>
# and makes the script fail. Each target logs to BUILD_DIR/logs/<target>.log;
# the script prints a line per target, and the end of the log of a finding
# (the report and the input), so a failed test shows why it failed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
mkdir -p "$build/findings" "$build/logs"

run_target() {
  local target=$1 binary=$build/$1
  [ -x "$binary" ] || { echo "$target: $binary is not built (make fuzz builds it)" >&2; return 1; }
  mkdir -p "$build/corpus/$target"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$build/corpus/$target" "$here/corpus/$target"
}

declare -A pids
for target in "${targets[@]}"; do
  run_target "$target" > "$build/logs/$target.log" 2>&1 &
  pids[$target]=$!
done
status=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$target.log")
    echo "$target: ${seconds} s, ${runs:-?} runs, no finding"
  else
    echo "$target: FINDING (see $build/logs/$target.log and $build/findings/)"
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|# Uses: ' "$build/logs/$target.log" | tail -n 40 | sed 's/^/    /'
    status=1
  fi
done
exit $status
