#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds the player and starts it,
# together with the reference cloud service serving generated sample media, so
# that a cloud link can be imported at once (README, "Cloud links").
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup-deps.sh"
build="$top/build/release"
bash "$top/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMP_BUILD_TESTS=OFF

demo="$build/cloud-demo"
media="$demo/media/demo"
mkdir -p "$media" "$demo/state"
if [ ! -f "$media/sample-video.mp4" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=20 \
    -f lavfi -i sine=frequency=440:duration=20 -pix_fmt yuv420p -shortest "$media/sample-video.mp4"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=660:duration=15 "$media/sample-audio.mp3"
fi

service_pid=""
if [ "${QMP_NO_CLOUD_SERVICE:-0}" != 1 ]; then
  # A fixed link secret keeps the demo link the same on every machine.
  "$build/tools/cloud-service/quill-cloud-service" --media "$demo/media" --state "$demo/state" \
    --link-secret quill-demo > "$demo/service.log" 2>&1 &
  service_pid=$!
  trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do grep -q '^ready' "$demo/service.log" && break; sleep 0.1; done
  if grep -q '^ready' "$demo/service.log"; then
    export QMP_CA_FILE="${QMP_CA_FILE:-$demo/state/cert.pem}"
    echo "cloud service ready; link to import:"
    sed -n 's/^link demo //p' "$demo/service.log"
  else
    echo "cloud service did not start (see $demo/service.log); the player starts without it" >&2
    service_pid=""
  fi
fi
"$build/quillmediaplayer" "$@"
