#!/usr/bin/env bash
# Renders every icon source under resources/icons-src/<folder>/ into the PNGs the
# style sheets name, at twice the size given by the SVG's width/height (so they
# stay crisp when the sheets are scaled up).
#
# Sources are drawn on one grid in the normal colour #C2C2C2. A file
#   resources/icons-src/<folder>/states.txt
# lists extra looks, one per line:  <icon-name> <output-name> <colour>
# e.g. "play play_hover #FFFFFF": play.svg with #C2C2C2 replaced by #FFFFFF,
# written to resources/image/<folder>/play_hover.png ("shadow" goes to
# resources/shadow/). Lines starting with # are comments.
# An executable resources/icons-src/<folder>/generate.sh is run afterwards
# (animated images and other derived pictures).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
src="$top/resources/icons-src"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing (Debian: librsvg2-bin)" >&2; exit 1; }

outdir_for() {
  case "$1" in
    shadow) echo "$top/resources/shadow" ;;
    *) echo "$top/resources/image/$1" ;;
  esac
}

render() { # svg-file out-png [from-colour to-colour]
  local svg="$1" out="$2" w h tmp
  w=$(grep -o -m1 'width="[0-9.]*' "$svg" | head -1 | tr -dc '0-9.')
  h=$(grep -o -m1 'height="[0-9.]*' "$svg" | head -1 | tr -dc '0-9.')
  if [ $# -ge 4 ]; then
    tmp=$(mktemp --suffix=.svg)
    sed "s/$3/$4/gI" "$svg" > "$tmp"
    svg="$tmp"
  fi
  rsvg-convert -w "$(awk "BEGIN{print int($w*2)}")" -h "$(awk "BEGIN{print int($h*2)}")" -o "$out" "$svg"
  [ -n "${tmp:-}" ] && rm -f "$tmp"
  return 0
}

# The application icon: hicolor sizes for the desktop, plus the SVG itself.
app_svg="$src/app/quillmediaplayer.svg"
if [ -f "$app_svg" ]; then
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$top/resources/desktop/icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "$top/resources/desktop/icons/${size}x${size}/quillmediaplayer.png" "$app_svg"
  done
fi

for dir in "$src"/*/; do
  folder="$(basename "$dir")"
  [ "$folder" = app ] && continue
  out="$(outdir_for "$folder")"
  mkdir -p "$out"
  for svg in "$dir"*.svg; do
    [ -e "$svg" ] || continue
    render "$svg" "$out/$(basename "${svg%.svg}").png"
  done
  if [ -f "$dir/states.txt" ]; then
    while read -r name outname colour; do
      [ -z "${name:-}" ] && continue
      case "$name" in \#*) continue ;; esac
      render "$dir/$name.svg" "$out/$outname.png" "#C2C2C2" "$colour"
    done < "$dir/states.txt"
  fi
  if [ -x "$dir/generate.sh" ]; then "$dir/generate.sh" "$out"; fi
done
echo "icons rendered"
