#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need.
# Non-interactive and idempotent: packages already present are left alone, and when none is
# missing it exits 0 for any user. Installing needs root (or sudo): run it as root.
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/setup.sh
Installs with apt-get every Debian package the build, the tests, the demo and the benchmarks need that
is missing (as root, or through sudo); with none missing it changes nothing and needs no root.
It takes no arguments and reads no variables.
EOF
}
# shellcheck source=no_arguments.sh
. "$(dirname "$0")/no_arguments.sh"
refuse_arguments setup.sh "$@"
# The advice names this script by its absolute path, which works from any folder.
# shellcheck source=shell_quote.sh
. "$(dirname "$0")/shell_quote.sh"
me="bash $(shell_quote "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")")"

packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libssl-dev libboost-all-dev zlib1g-dev libminizip-dev libutfcpp-dev
  libx11-dev libxext-dev libxtst-dev libxkbcommon-dev libfreetype-dev libfontconfig-dev
  libharfbuzz-dev libfribidi-dev x11-xkb-utils xkb-data
  fonts-dejavu-core fonts-liberation2 fonts-noto-cjk fonts-wqy-microhei fontconfig
  p7zip-full 7zip
  xvfb x11-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  unzip zip file nginx aria2 curl clang libclang-rt-14-dev time locales openssl python3 iproute2 git
  openbox metacity xcompmgr
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup.sh: installing them needs root: run \"$me\" as root, then the command again" >&2
    exit 1
  fi
  SUDO="sudo"
fi
# A sudo that refuses (no right to it, a wrong password, no terminal to ask on) or an apt-get
# that fails ends here, saying what is still missing and how to go on.
install_failed() {
  echo "setup.sh: the install failed (${SUDO:+sudo refused or }apt-get failed, see above); still missing: ${missing[*]}" >&2
  echo "setup.sh: install them as root (\"$me\" as root, or \"apt-get install ${missing[*]}\"), then run the command again" >&2
  exit 1
}
echo "setup.sh: installing ${#missing[@]} missing Debian package(s) with apt-get${SUDO:+ through sudo}: ${missing[*]}"
[ -z "$SUDO" ] || $SUDO true || install_failed

# Keep services (nginx's above all) from starting during the install: the tests run their
# own nginx on loopback ports with their own configuration.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null || install_failed
  # Removed however the install ends, so that services start again afterwards.
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  $SUDO chmod 755 /usr/sbin/policy-rc.d || install_failed
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || install_failed
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || install_failed
# In case the service was started anyway.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
echo "setup.sh: installed ${missing[*]}"
exit 0
