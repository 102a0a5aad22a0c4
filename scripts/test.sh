#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: on the display DISPLAY names when it
# answers, else under an Xvfb of its own (scripts/display.sh).
# Extra arguments go to ctest (-h and --help are its own). As root, only in a tree root owns
# (scripts/tree_owner.sh). One run of the tests at a time in a build folder (scripts/tests_lock.sh).
# LUMENIX_SKIP_SETUP=1  skips the Debian package check (scripts/setup.sh)
# LUMENIX_JOBS          parallel build jobs (default: the processor count)
# LUMENIX_TEST_JOBS     parallel tests (default: the processor count)
# Both are whole numbers, at least 1, checked before anything is installed or built.
set -euo pipefail
# -h and --help are this script's; every other argument is CTest's.
for argument; do
  case $argument in
    -h | --help)
      cat <<'EOF'
usage: bash scripts/test.sh [ctest options...]
Installs the missing Debian packages (scripts/setup.sh), builds (scripts/build.sh) and runs every test with
CTest, on the display DISPLAY names when it answers, else under an Xvfb of its own. The options go to ctest
(e.g. -R NAME, -L LABEL); one run of the tests at a time in a build folder.
LUMENIX_SKIP_SETUP=1  skips the Debian package check
LUMENIX_BUILD_DIR     the build folder (default: build/ in the source tree)
LUMENIX_JOBS          parallel build jobs (default: the processor count)
LUMENIX_TEST_JOBS     parallel tests (default: the processor count)
Both counts are whole numbers, at least 1.
EOF
      exit 0 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tree_owner.sh
. "$root/scripts/tree_owner.sh"
refuse_root_in_users_tree test.sh "$root" "${LUMENIX_BUILD_DIR:-$root/build}"
# shellcheck source=job_counts.sh
. "$root/scripts/job_counts.sh"
refuse_bad_job_counts test.sh LUMENIX_JOBS LUMENIX_TEST_JOBS
build=${LUMENIX_BUILD_DIR:-$root/build}
# shellcheck source=tests_lock.sh
. "$root/scripts/tests_lock.sh"
hold_tests_lock test.sh "$build"
[ "${LUMENIX_SKIP_SETUP:-}" = 1 ] || bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
# shellcheck source=display.sh
. "$root/scripts/display.sh"
start_display
cd "$build"
ctest --output-on-failure -j "${LUMENIX_TEST_JOBS:-$(nproc)}" "$@"
