#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: on the display DISPLAY names when it
# answers, else under an Xvfb of its own (scripts/display.sh).
# Extra arguments go to ctest. As root, only in a tree root owns (scripts/tree_owner.sh).
# LUMENIX_SKIP_SETUP=1  skips the Debian package check (scripts/setup.sh)
# LUMENIX_JOBS          parallel build jobs (default: the processor count)
# LUMENIX_TEST_JOBS     parallel tests (default: the processor count)
# Both are whole numbers, at least 1, checked before anything is installed or built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tree_owner.sh
. "$root/scripts/tree_owner.sh"
refuse_root_in_users_tree test.sh "$root" "${LUMENIX_BUILD_DIR:-$root/build}"
# shellcheck source=job_counts.sh
. "$root/scripts/job_counts.sh"
refuse_bad_job_counts test.sh LUMENIX_JOBS LUMENIX_TEST_JOBS
[ "${LUMENIX_SKIP_SETUP:-}" = 1 ] || bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${LUMENIX_BUILD_DIR:-$root/build}
# shellcheck source=display.sh
. "$root/scripts/display.sh"
start_display
cd "$build"
ctest --output-on-failure -j "${LUMENIX_TEST_JOBS:-$(nproc)}" "$@"
