#!/usr/bin/env bash
# bench/player.sh <bench_player binary>: runs the player benchmark in real
# windows, on a private Xvfb display unless one is already there, so that our
# player and the mpv command-line player both draw through OpenGL.
set -euo pipefail
bin="$1"
command -v mpv >/dev/null || { echo "bench: player: the mpv command-line player is missing (QMP_WITH_BENCH=1 scripts/setup-deps.sh)" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
export QT_FONT_DPI=96
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$bin"
