#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite (widget tests
# offscreen, end-to-end tests in real windows on a private Xvfb display).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup-deps.sh"
build="$top/build/asan"
bash "$top/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DQMP_SANITIZE=ON
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
mkdir -p "$build/screenshots"
cd "$build"
exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j2 "$@"
