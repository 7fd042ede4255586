#!/usr/bin/env bash
# Starts the reference cloud service on a free port over a generated 64 MiB
# file, runs the cloud benchmark against it, and stops the service.
set -euo pipefail
bench="$1"
top="$(cd "$(dirname "$0")/.." && pwd)"
service="$(dirname "$bench")/../tools/cloud-service/quill-cloud-service"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/media/bench"
head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/media/bench/big.mp4"
"$service" --media "$work/media" --state "$work/state" --port 0 --no-probe > "$work/out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/out" && break; sleep 0.1; done
base="$(sed -n 's/^listening on //p' "$work/out")"
ca="$(sed -n 's/^ca file: //p' "$work/out")"
link="$(awk '$1=="link" && $2=="bench" {print $3}' "$work/out")"
QMP_BENCH_BASE="$base" QMP_BENCH_CA="$ca" QMP_BENCH_LINK="$link" "$bench"
