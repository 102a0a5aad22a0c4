#!/usr/bin/env bash
# Runs the unpack benchmark (about 1 GiB; needs ~4 GiB of free disk in WORK_DIR).
# usage: bench/unpack/run.sh [WORK_DIR] [SIZE_MIB] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
work=${1:-$(mktemp -d)}
"$build/bench/unpack/unpack_bench" "$work" "${2:-1024}" "${3:-2}"
