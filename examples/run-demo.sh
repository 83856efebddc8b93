#!/usr/bin/env bash
# Runs Kestal on a scratch copy of the example board and shows what it changed.
# On a terminal: `kestal /L /C` (questions answered at the keyboard). Otherwise
# (cron, a pipe): `kestal /L /A /C`, no questions at all.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The program: as given, else the checkout's build, else the installed one.
kestal=${1:-$here/../build/kestal}
[ -x "$kestal" ] || [ -n "${1:-}" ] || kestal=$(command -v kestal) || {
  echo "run-demo.sh: no kestal program found; give its path" >&2
  exit 1
}
kestal=$(realpath "$kestal")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestal-demo-XXXXXX")
cp -a "$here/board/." "$scratch/"

export KESTAL_DRIVE_C="$scratch"
export KESTAL_PATH='C:\BBS'
cd "$scratch/BBS"
if [ -t 0 ] && [ -t 1 ]; then
  "$kestal" /L /C
else
  "$kestal" /L /A /C </dev/null
fi

changes=$( (cd "$here" && diff -ru board "$scratch" || true) | iconv -f CP437 -t UTF-8 | sed "s|$scratch|<scratch>|g")
echo
if [ -z "$changes" ]; then
  echo "Nothing changed on the scratch board."
else
  # On a terminal a diff longer than the screen goes through a pager.
  screen_lines=$(tput lines 2>/dev/null || echo 24)
  change_lines=$(printf '%s\n' "$changes" | wc -l)
  pager=${PAGER:-}
  if [ -z "$pager" ]; then
    if command -v less >/dev/null 2>&1; then pager=less; else pager=more; fi
  fi
  if [ -t 1 ] && [ "$change_lines" -gt $((screen_lines - 2)) ] && command -v "${pager%% *}" >/dev/null 2>&1; then
    { echo "What changed on the scratch board (<scratch> is $scratch):"; printf '%s\n' "$changes"; } | $pager
  else
    echo "What changed on the scratch board (<scratch> is $scratch):"
    printf '%s\n' "$changes"
  fi
fi

echo
echo "The scratch board is $scratch (drive C: of the run); it is left there for you."
echo "  Look at it:      ls -R $scratch"
echo "                   cat $scratch/FILES/UPLOADS/FILES.BBS"
echo "  Run Kestal on it again (add /A for no questions):"
echo "                   cd $scratch/BBS && KESTAL_DRIVE_C=$scratch KESTAL_PATH='C:\\BBS' $kestal /L /C"
echo "  Remove it:       rm -r $scratch"
