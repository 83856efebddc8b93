# Sourced by the benchmark scripts: sets make_area to the area generator,
# bench/make-area of this checkout ($MAKE_AREA names another one), and defines
# make_board, which makes a whole board of generated areas.
make_area=${MAKE_AREA:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/make-area}
[ -x "$make_area" ] || { echo "make-area not found at $make_area" >&2; exit 1; }

# make_board ROOT AREAS FILES: a board of AREAS file areas of FILES files each
# under ROOT (the drive C: of a run): the control file (6 header lines),
# FLSEARCH.CTL and KESTAL.FDS in ROOT/BBS, and the areas ROOT/FILES/A0001 ...
# with the drift make-area gives them (area K from seed K: dead entries,
# unlisted files, repeats, blank and continuation lines, a decayed order). The
# files are empty (nothing reads them without /C); the areas are made side by
# side on every core.
make_board() {  # root, areas, files
  local root=$1 areas=$2 files=$3 k
  mkdir -p "$root/BBS" "$root/FILES"
  printf 'C:\\BBS\r\nBench Board\r\nunused\r\n0\r\n6\r\n7,0,0\r\n0,7,0\r\n---\r\n' >"$root/BBS/KESTAL.CTL"
  printf '*.ZIP  ZIP archive, description to follow\r\n*.ARJ  ARJ archive\r\n*.TXT  Text file\r\n---\r\n' \
    >"$root/BBS/KESTAL.FDS"
  for ((k = 1; k <= areas; k++)); do printf 'C:\\FILES\\A%04d Area_%d\r\n' "$k" "$k"; done >"$root/BBS/FLSEARCH.CTL"
  seq 1 "$areas" | xargs -P "$(nproc)" -I{} sh -c \
    'exec "$0" --seed "$1" --area-number "$1" --header 6 --files "$2" --max-size 0 --quiet "$3/FILES/A$(printf %04d "$1")"' \
    "$make_area" {} "$files" "$root"
}
