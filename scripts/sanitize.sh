#!/usr/bin/env bash
# Builds a separate tree with a sanitizer and runs the download tests in it.
#   scripts/sanitize.sh address   (AddressSanitizer + UBSan; the default)
#   scripts/sanitize.sh thread    (ThreadSanitizer)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-address}
build=${LUMENIX_SANITIZE_BUILD_DIR:-$root/build-$kind}
cmake -S "$root" -B "$build" -G Ninja -DLUMENIX_SANITIZE="$kind" -DLUMENIX_BENCH=OFF >/dev/null
cmake --build "$build" -j "${LUMENIX_JOBS:-3}" --target download_tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
cd "$build"
# Every suite of the download test executable, whatever suites it gains later.
suites=$(./tests/download_tests --gtest_list_tests | grep -E '^[A-Za-z0-9_/]+\.$' | sed 's/\.$//' | paste -sd'|')
ctest --output-on-failure -R "^(${suites})\\."
