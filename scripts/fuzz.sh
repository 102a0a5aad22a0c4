#!/usr/bin/env bash
# Builds one fuzz target with clang and runs it for a bounded time, starting from the seed
# corpus kept in the tree (tools/fuzz_<target>/corpus); what it learns stays in build-fuzz/.
# Ends with one line: the runs, the time and the findings (inputs that crashed, leaked or
# hung, saved in build-fuzz/fuzz-<target>-artifacts/).
# Usage: scripts/fuzz.sh json|zip|manifest|package [DURATION in seconds (default 600)] [extra libFuzzer options...]
# The scripts fuzz-<target>.sh read this one with their target as the first argument.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
me=$(basename "$0")  # the script the user ran, for its messages
build=${LUMENIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
usage() {
  if [ "$me" = fuzz.sh ]; then
    echo "usage: scripts/fuzz.sh json|zip|manifest|package [DURATION] [libFuzzer options...]"
    echo "       scripts/fuzz-json.sh | fuzz-zip.sh | fuzz-manifest.sh | fuzz-package.sh [DURATION] [libFuzzer options...]"
  else
    echo "usage: scripts/$me [DURATION] [libFuzzer options...]"
  fi
  echo "DURATION: how long to fuzz, in seconds, given as an argument: a whole number, at least 1 (default 600)"
}
target=${1:-}
case "$target" in
  json) max_len=4096 ;;
  zip) max_len=8192 ;;
  manifest) max_len=65536 ;;
  package) max_len=16384 ;;
  -h | --help) usage; exit 0 ;;
  '') echo "$me: no fuzz target given" >&2; usage >&2; exit 2 ;;
  *) echo "$me: unknown fuzz target \"$target\" (the targets: json, zip, manifest, package)" >&2; usage >&2; exit 2 ;;
esac
shift
# Only a missing argument means the default: an empty one is a mistake, not "600".
if [ $# -gt 0 ]; then seconds=$1; else seconds=600; fi
case "$seconds" in
  -h | --help) usage; exit 0 ;;
  '' | *[!0-9]*) echo "$me: DURATION must be a whole number of seconds, not \"$seconds\"" >&2; usage >&2; exit 2 ;;
  # libFuzzer reads a total time of 0 as "no limit".
  *[!0]*) ;;
  *) echo "$me: DURATION must be at least 1 second, not \"$seconds\"" >&2; usage >&2; exit 2 ;;
esac
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DLUMENIX_FUZZ=ON -DLUMENIX_TESTS=OFF \
  -DLUMENIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${LUMENIX_JOBS:-3}" --target "fuzz_$target"
corpus=$build/fuzz-$target-corpus
artifacts=$build/fuzz-$target-artifacts
log=$build/fuzz-$target.log
mkdir -p "$corpus" "$artifacts"
cd "$build"
found_before=$(find "$artifacts" -type f | wc -l)
started=$SECONDS
set +e
# tee -i: Ctrl-C ends the fuzzer alone, which prints its figures; the summary still follows.
"./tools/fuzz_$target/fuzz_$target" "$corpus" "$root/tools/fuzz_$target/corpus" -max_total_time="$seconds" \
  -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" 2>&1 | tee -i "$log"
status=${PIPESTATUS[0]}
set -e
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
findings=$(($(find "$artifacts" -type f | wc -l) - found_before))
echo "$me: ${runs:-an unknown number of} runs in $((SECONDS - started)) s, $findings finding(s)$([ "$findings" -eq 0 ] || echo " in $artifacts/")"
exit "$status"
