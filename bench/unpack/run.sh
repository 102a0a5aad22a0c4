#!/usr/bin/env bash
# Runs the unpack benchmark (1.5 GiB of data, a payload of about 1 GiB; needs ~6 GiB of free
# disk in WORK_DIR). Without WORK_DIR it works in a temporary folder and removes it afterwards.
# Builds the benchmark when it is missing (LUMENIX_JOBS jobs, in LUMENIX_BUILD_DIR).
# usage: bench/unpack/run.sh [WORK_DIR] [SIZE_MIB] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
tool=$build/bench/unpack/unpack_bench
[ -x "$tool" ] || LUMENIX_BUILD_DIR=$build LUMENIX_BUILD_TARGETS=unpack_bench bash "$root/scripts/build.sh" >/dev/null
if [ -n "${1:-}" ]; then
  work=$1
else
  work=$(mktemp -d /tmp/unpack-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
"$tool" "$work" "${2:-1536}" "${3:-3}"
