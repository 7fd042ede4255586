#!/usr/bin/env bash
# Builds the audio page's animation audio_rotate.gif: a record turning once
# every two seconds, 36 frames drawn from audio_disc.svg.in.
# Usage: generate.sh <output folder>  (called by scripts/render-icons.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
command -v ffmpeg >/dev/null || { echo "ffmpeg missing" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for i in $(seq 0 35); do
  sed "s/ANGLE/$((i * 10))/" "$here/audio_disc.svg.in" > "$tmp/f.svg"
  rsvg-convert -w 240 -h 240 -o "$tmp/$(printf 'f%02d' "$i").png" "$tmp/f.svg"
done
ffmpeg -hide_banner -loglevel error -y -framerate 18 -i "$tmp/f%02d.png" \
  -vf "split[a][b];[a]palettegen=max_colors=64:stats_mode=full[p];[b][p]paletteuse=dither=none" \
  -loop 0 "$out/audio_rotate.gif"
