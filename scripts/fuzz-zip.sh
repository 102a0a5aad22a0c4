#!/usr/bin/env bash
# Builds the zip reader fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-zip.sh [seconds (default 600)] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DLUMENIX_FUZZ=ON -DLUMENIX_TESTS=OFF \
  -DLUMENIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${LUMENIX_JOBS:-3}" --target fuzz_zip
corpus=$build/fuzz-zip-corpus
mkdir -p "$corpus" "$build/fuzz-zip-artifacts"
# Seeds: small archives of the zip program (stored, deflated, encrypted, a folder).
seeds=$(mktemp -d)
printf 'hello hello hello hello\n' >"$seeds/a.txt"
mkdir "$seeds/d"
(cd "$seeds" && zip -q -0 "$corpus/seed-stored.zip" a.txt && zip -q "$corpus/seed-deflated.zip" a.txt d \
  && zip -q -P pw "$corpus/seed-encrypted.zip" a.txt) || true
rm -rf "$seeds"
cd "$build"
exec ./tools/fuzz_zip/fuzz_zip "$corpus" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$build/fuzz-zip-artifacts/" -print_final_stats=1 "$@"
