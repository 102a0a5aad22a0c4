#!/usr/bin/env bash
# Configures and builds into build/ (or $LUMENIX_BUILD_DIR). Extra arguments go to cmake.
# LUMENIX_JOBS: parallel jobs, a whole number, at least 1 (default: the processor count);
# LUMENIX_BUILD_TARGETS: only these targets (default: all).
set -euo pipefail
for argument; do
  case $argument in
    -h | --help)
      cat <<'EOF'
usage: bash scripts/build.sh [cmake options...]
Configures (cmake, Ninja) and builds the tree into build/; the options go to cmake's configure step.
LUMENIX_BUILD_DIR      the build folder (default: build/ in the source tree)
LUMENIX_JOBS           parallel jobs: a whole number, at least 1 (default: the processor count)
LUMENIX_BUILD_TARGETS  only these targets (default: all)
EOF
      exit 0 ;;
  esac
done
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
