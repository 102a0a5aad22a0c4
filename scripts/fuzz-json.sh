#!/usr/bin/env bash
# Builds the JSON fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-json.sh [DURATION in seconds (default 600)] [extra libFuzzer options...]
set -- json "$@"
# shellcheck source=fuzz.sh
. "$(dirname "$0")/fuzz.sh"
