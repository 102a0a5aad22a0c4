#!/usr/bin/env bash
# Builds the zip reader fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-zip.sh [seconds (default 600)] [extra libFuzzer options...]
exec bash "$(dirname "$0")/fuzz.sh" zip "$@"
