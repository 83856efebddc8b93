# Sourced by the benchmark scripts: the arithmetic and the tables they share.

calc() { awk "BEGIN { print $1 }"; }

# Median, lowest and highest of the numbers on standard input.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }

# How a time grows from each size to the next, against n and n log n: the
# caller's arrays `sizes` and `medians` (one median per size), under the
# heading "WHAT from one size to the next", sizes printed WIDTH wide.
print_growth() {  # what, width
  local what=$1 width=$2 i a b
  [ ${#sizes[@]} -gt 1 ] || return 0
  echo "$what from one size to the next (n log n would grow by the last column):"
  for ((i = 1; i < ${#sizes[@]}; i++)); do
    a=${sizes[i - 1]}
    b=${sizes[i]}
    printf "  %${width}d -> %${width}d: %6.1fx   (n: %.0fx, n log n: %.1fx)\n" "$a" "$b" \
      "$(calc "${medians[i]} / ${medians[i - 1]}")" "$(calc "$b / $a")" "$(calc "$b * log($b) / ($a * log($a))")"
  done
}
