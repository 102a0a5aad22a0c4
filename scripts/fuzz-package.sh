#!/usr/bin/env bash
# Builds the package reader and unpacker fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-package.sh [DURATION in seconds (default 600)] [extra libFuzzer options...]
set -- package "$@"
# shellcheck source=fuzz.sh
. "$(dirname "$0")/fuzz.sh"
