#!/usr/bin/env bash
# Installs the Debian packages the player, its tests and its tools need.
# Only missing packages are installed, so a second run is a quick no-op.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qttools5-dev qttools5-dev-tools
  libmpv-dev libjsoncpp-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  # The checksums of the library's journal (CRC-32).
  zlib1g-dev
  # The media worker: thumbnails, lengths and seek previews.
  libffmpegthumbnailer-dev libavformat-dev
  ffmpeg openssl
  xvfb xauth libgl1-mesa-dri fonts-noto-cjk
  # Qt's own dialogs and buttons in Chinese.
  qttranslations5-l10n
  librsvg2-bin
  dbus-x11 dbus-daemon
  # Desktop integration: validation of the installed desktop and metainfo
  # files, and an MPRIS client for the media-key tests.
  desktop-file-utils appstream playerctl
  # A window manager and xprop for the window tests that need real maximize
  # and full screen (they run it on a private Xvfb display).
  openbox x11-utils
)
if [ "${QMP_WITH_BENCH:-0}" = 1 ]; then PACKAGES+=(mpv time); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
