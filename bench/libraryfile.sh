#!/usr/bin/env bash
# bench/libraryfile.sh <bench_libraryfile binary>: the library file's save and
# load figures, then the player's start-up with a large library.
set -euo pipefail
bin="$1"
"$bin"
"$(dirname "$bin")/libraryfile_startup"
