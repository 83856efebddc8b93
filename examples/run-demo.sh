#!/usr/bin/env bash
# Runs Kestal on a scratch copy of the example board and shows what it changed.
# On a terminal: `kestal /L` (questions answered at the keyboard). Otherwise
# (cron, a pipe): `kestal /L /A`, no questions at all.
set -euo pipefail
kestal=$(realpath "${1:-build/kestal}")
here=$(cd "$(dirname "$0")" && pwd)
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

echo
echo "What changed on the scratch board $scratch:"
(cd "$here" && diff -ru board "$scratch" || true) | iconv -f CP437 -t UTF-8 | sed "s|$scratch|<scratch>|g"
