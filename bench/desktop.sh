#!/usr/bin/env bash
# bench/desktop.sh <bench_desktop binary>: runs the desktop benchmark on a
# private session bus and, unless one is there, a private Xvfb display.
set -euo pipefail
bin="$1"
player="$(dirname "$bin")/../quillmediaplayer"
export QT_QPA_PLATFORM=xcb
if [ -n "${DISPLAY:-}" ]; then
  exec dbus-run-session -- "$bin" "$player"
fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x720x24" "$bin" "$player"
