#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test (under Xvfb when there is no display).
# Extra arguments go to ctest. As root, only in a tree root owns (scripts/tree_owner.sh).
# LUMENIX_SKIP_SETUP=1  skips the Debian package check (scripts/setup.sh)
# LUMENIX_JOBS          parallel build jobs (default: the processor count)
# LUMENIX_TEST_JOBS     parallel tests (default: the processor count)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tree_owner.sh
. "$root/scripts/tree_owner.sh"
refuse_root_in_users_tree test.sh "$root" "${LUMENIX_BUILD_DIR:-$root/build}"
[ "${LUMENIX_SKIP_SETUP:-}" = 1 ] || bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${LUMENIX_BUILD_DIR:-$root/build}
# shellcheck source=display.sh
. "$root/scripts/display.sh"
start_display
cd "$build"
ctest --output-on-failure -j "${LUMENIX_TEST_JOBS:-$(nproc)}" "$@"
