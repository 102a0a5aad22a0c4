#!/usr/bin/env bash
# Configures and builds into build/ (or $LUMENIX_BUILD_DIR). Extra arguments go to cmake.
# LUMENIX_JOBS: parallel jobs (default: the processor count); LUMENIX_MAX_LOAD: start no
# new job while the load average is above it (for builds that run side by side).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "${LUMENIX_JOBS:-$(nproc)}" ${LUMENIX_MAX_LOAD:+-- -l "$LUMENIX_MAX_LOAD"}
