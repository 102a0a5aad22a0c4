#!/usr/bin/env bash
# Builds a separate tree with a sanitizer and runs the tests it is for:
#   scripts/sanitize.sh address [build|test]   AddressSanitizer + UBSan: every test and the
#                                              fuzz seed corpora (the default)
#   scripts/sanitize.sh thread [build|test]    ThreadSanitizer: the threaded suites (download,
#                                              setup, reporting, the window layer, the test servers)
# "build" only builds, "test" only runs the tests (of a tree already built); both by default.
# Extra arguments go to ctest. LUMENIX_SANITIZE_BUILD_DIR: the tree (default build-<kind>);
# LUMENIX_JOBS: parallel build jobs (default 3);
# LUMENIX_TEST_JOBS: parallel tests (default: the processor count); both whole numbers, at least 1.
# One run of the tests at a time in a tree (scripts/tests_lock.sh).
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/sanitize.sh address|thread [build|test|all] [ctest options...]
Builds a tree of its own with a sanitizer and runs the tests it is for: address (AddressSanitizer + UBSan,
the default): every test and the fuzz seed corpora; thread (ThreadSanitizer): the threaded suites.
"build" only builds, "test" only runs the tests of a tree already built; both by default.
LUMENIX_SANITIZE_BUILD_DIR  the tree (default: build-KIND in the source tree)
LUMENIX_JOBS                parallel build jobs (default 3)
LUMENIX_TEST_JOBS           parallel tests (default: the processor count)
Both counts are whole numbers, at least 1.
EOF
}
for argument; do
  case $argument in -h | --help) usage; exit 0 ;; esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=job_counts.sh
. "$root/scripts/job_counts.sh"
refuse_bad_job_counts sanitize.sh LUMENIX_JOBS LUMENIX_TEST_JOBS
kind=${1:-address}
shift || true
step=all
case "${1:-}" in build | test | all) step=$1; shift ;; esac
build=${LUMENIX_SANITIZE_BUILD_DIR:-$root/build-$kind}
case "$kind" in
  address) labels='' targets='' ;;
  # The threaded suites, and the programs their tests start.
  thread) labels='^(download|setup|reporting|platform|support)_tests$'
    targets='download_tests setup_tests reporting_tests platform_tests support_tests LumenixSetupDemo lumenix_test_mirror' ;;
  *) echo "sanitize.sh: unknown sanitizer \"$kind\" (address or thread)" >&2; usage >&2; exit 2 ;;
esac
# shellcheck source=tests_lock.sh
. "$root/scripts/tests_lock.sh"
hold_tests_lock sanitize.sh "$build"

if [ "$step" != test ]; then
  LUMENIX_BUILD_DIR=$build LUMENIX_JOBS=${LUMENIX_JOBS:-3} LUMENIX_BUILD_TARGETS=$targets bash "$root/scripts/build.sh" \
    -DLUMENIX_SANITIZE="$kind" -DLUMENIX_BENCH=OFF
fi
[ "$step" = build ] && exit 0

supp=$root/scripts/sanitizer-suppressions
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# The suppression files' paths are quoted: the options split at blanks and colons, and a clone's
# path may hold either.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=\"$supp/leak.supp\":print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=\"$supp/thread.supp\"}
# shellcheck source=display.sh
. "$root/scripts/display.sh"
start_display
cd "$build"
ctest --output-on-failure -j "${LUMENIX_TEST_JOBS:-$(nproc)}" ${labels:+-L "$labels"} "$@"
