#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds the player and starts it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup-deps.sh"
bash "$top/scripts/build.sh" "$top/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMP_BUILD_TESTS=OFF
exec "$top/build/release/quillmediaplayer" "$@"
