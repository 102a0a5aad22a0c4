#!/usr/bin/env bash
# Builds the JSON fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-json.sh [seconds (default 600)] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DLUMENIX_FUZZ=ON -DLUMENIX_TESTS=OFF \
  -DLUMENIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${LUMENIX_JOBS:-3}" --target fuzz_json
corpus=$build/fuzz-json-corpus
mkdir -p "$corpus" "$build/fuzz-json-artifacts"
# A few seeds so the run starts from the shapes the reports and replies have.
printf '%s' '{"a":1,"b":[1,2.5,-3e4],"c":{"d":"x\u00e9\ud83d\ude00"},"e":null,"t":true}' >"$corpus/seed-object"
printf '%s' '[18446744073709551615,-9223372036854775808,1e308,0.000001,"\b\f\n\r\t\\\/"]' >"$corpus/seed-array"
printf '%s' '{"user_info":{"machine_id":"","mail":"","token_id":""},"res":0}' >"$corpus/seed-reply"
cd "$build"
exec ./tools/fuzz_json/fuzz_json "$corpus" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$build/fuzz-json-artifacts/" -print_final_stats=1 "$@"
