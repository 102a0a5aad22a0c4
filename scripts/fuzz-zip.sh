#!/usr/bin/env bash
# Builds the zip reader fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-zip.sh [DURATION in seconds (default 600)] [extra libFuzzer options...]
set -- zip "$@"
# shellcheck source=fuzz.sh
. "$(dirname "$0")/fuzz.sh"
