#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the installer's main job in a sandboxed HOME.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${LUMENIX_BUILD_DIR:-$root/build}
out=${LUMENIX_DEMO_DIR:-$root/demo-out}
rm -rf "$out" && mkdir -p "$out/home"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
"$build/setup/LumenixSetup" || true
echo "log: $(find "$HOME" -name install.log)"
