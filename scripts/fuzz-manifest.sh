#!/usr/bin/env bash
# Builds the XML document and download manifest fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-manifest.sh [DURATION in seconds (default 600)] [extra libFuzzer options...]
set -- manifest "$@"
# shellcheck source=fuzz.sh
. "$(dirname "$0")/fuzz.sh"
