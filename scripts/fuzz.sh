#!/usr/bin/env bash
# Builds one fuzz target with clang and runs it for a bounded time, starting from the seed
# corpus kept in the tree (tools/fuzz_<target>/corpus); what it learns stays in build-fuzz/.
# Usage: scripts/fuzz.sh json|zip|manifest|package [seconds (default 600)] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
usage() {
  cat <<EOF
usage: scripts/fuzz.sh json|zip|manifest|package [SECONDS] [libFuzzer options...]
       scripts/fuzz-json.sh | fuzz-zip.sh | fuzz-manifest.sh | fuzz-package.sh [SECONDS] [libFuzzer options...]
SECONDS: how long to fuzz, a whole number of seconds (default 600)
EOF
}
target=${1:-}
case "$target" in
  json) max_len=4096 ;;
  zip) max_len=8192 ;;
  manifest) max_len=65536 ;;
  package) max_len=16384 ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
shift
seconds=${1:-600}
case "$seconds" in
  -h | --help) usage; exit 0 ;;
  '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not \"$seconds\"" >&2; usage >&2; exit 2 ;;
esac
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DLUMENIX_FUZZ=ON -DLUMENIX_TESTS=OFF \
  -DLUMENIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${LUMENIX_JOBS:-3}" --target "fuzz_$target"
corpus=$build/fuzz-$target-corpus
mkdir -p "$corpus" "$build/fuzz-$target-artifacts"
cd "$build"
exec "./tools/fuzz_$target/fuzz_$target" "$corpus" "$root/tools/fuzz_$target/corpus" -max_total_time="$seconds" \
  -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -artifact_prefix="$build/fuzz-$target-artifacts/" -print_final_stats=1 "$@"
