#!/usr/bin/env bash
# update-translations.sh [ts-file]: refreshes the English translation file from
# the sources (tr() texts in src/, the .ui forms included). New texts come in
# unfinished: give each an English translation (Qt Linguist, or edit the
# <translation> element and drop type="unfinished"); texts no longer in the
# sources are dropped. The build compiles the file with lrelease.
# Without an argument it updates translations/quillmediaplayer_en.ts.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
ts="${1:-$top/translations/quillmediaplayer_en.ts}"
lupdate="${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt5/bin/lupdate)}"
cd "$top"
"$lupdate" -silent -locations none -no-obsolete -source-language zh_CN -target-language en \
  src -ts "$ts"
left=$(grep -c 'type="unfinished"' "$ts" || true)
if [ "$left" != 0 ]; then
  echo "update-translations: $left text(s) still need an English translation in $ts" >&2
fi
