#!/usr/bin/env bash
# Configures and builds into build/ (or $LUMENIX_BUILD_DIR). Extra arguments go to cmake.
# LUMENIX_JOBS: parallel jobs, a whole number, at least 1 (default: the processor count);
# LUMENIX_BUILD_TARGETS: only these targets (default: all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
# shellcheck source=tree_owner.sh
. "$root/scripts/tree_owner.sh"
refuse_root_in_users_tree build.sh "$root" "$build"
# shellcheck source=job_counts.sh
. "$root/scripts/job_counts.sh"
refuse_bad_job_counts build.sh LUMENIX_JOBS
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086 # the targets are a list
cmake --build "$build" -j "${LUMENIX_JOBS:-$(nproc)}" ${LUMENIX_BUILD_TARGETS:+--target $LUMENIX_BUILD_TARGETS}
