# Sourced by the benchmark scripts: sets make_area to the area generator,
# bench/make-area of this checkout ($MAKE_AREA names another one).
make_area=${MAKE_AREA:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/make-area}
[ -x "$make_area" ] || { echo "make-area not found at $make_area" >&2; exit 1; }
