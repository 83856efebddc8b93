# Sourced by the benchmark scripts: sets make_area to the area generator of the
# shared benchmark kit. $MAKE_AREA wins; else bench/make-area in the `shared`
# directory beside this checkout (beside the main checkout for a git worktree).
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
make_area=${MAKE_AREA:-}
if [ -z "$make_area" ]; then
  main_checkout=$(git -C "$repo" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  for candidate in "$repo/../shared/bench/make-area" ${main_checkout:+"$(dirname "$main_checkout")/../shared/bench/make-area"}; do
    if [ -x "$candidate" ]; then
      make_area=$candidate
      break
    fi
  done
fi
[ -n "$make_area" ] || { echo "make-area not found (set MAKE_AREA)" >&2; exit 1; }
