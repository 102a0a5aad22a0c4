#!/usr/bin/env bash
# Builds one fuzz target (json or zip) with clang and runs it for a bounded time.
# Usage: scripts/fuzz.sh json|zip [seconds (default 600)] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
target=${1:-}
case "$target" in
  json) max_len=4096 ;;
  zip) max_len=8192 ;;
  *) echo "usage: $0 json|zip [seconds] [libFuzzer options...]" >&2; exit 2 ;;
esac
shift
seconds=${1:-600}
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DLUMENIX_FUZZ=ON -DLUMENIX_TESTS=OFF \
  -DLUMENIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${LUMENIX_JOBS:-3}" --target "fuzz_$target"
corpus=$build/fuzz-$target-corpus
mkdir -p "$corpus" "$build/fuzz-$target-artifacts"
case "$target" in
  json)
    # A few seeds so the run starts from the shapes the reports and replies have.
    printf '%s' '{"a":1,"b":[1,2.5,-3e4],"c":{"d":"x\u00e9\ud83d\ude00"},"e":null,"t":true}' >"$corpus/seed-object"
    printf '%s' '[18446744073709551615,-9223372036854775808,1e308,0.000001,"\b\f\n\r\t\\\/"]' >"$corpus/seed-array"
    printf '%s' '{"user_info":{"machine_id":"","mail":"","token_id":""},"res":0}' >"$corpus/seed-reply"
    ;;
  zip)
    # Seeds: small archives of the zip program (stored, deflated, encrypted, a folder).
    seeds=$(mktemp -d)
    printf 'hello hello hello hello\n' >"$seeds/a.txt"
    mkdir "$seeds/d"
    (cd "$seeds" && zip -q -0 "$corpus/seed-stored.zip" a.txt && zip -q "$corpus/seed-deflated.zip" a.txt d \
      && zip -q -P pw "$corpus/seed-encrypted.zip" a.txt) || true
    rm -rf "$seeds"
    ;;
esac
cd "$build"
exec "./tools/fuzz_$target/fuzz_$target" "$corpus" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$build/fuzz-$target-artifacts/" -print_final_stats=1 "$@"
