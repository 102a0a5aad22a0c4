#!/usr/bin/env bash
# What the scripts tell a user, checked without building or installing anything.
#   script_messages_test.sh CASE    (the cases are the functions case_* below)
# Exit 0: passed; 77: skipped (the reason on stdout); else failed.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
case_name=${1:?usage: script_messages_test.sh CASE}
work=$(mktemp -d "${TMPDIR:-/tmp}/script-messages-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED ($case_name): $*"
  [ ! -f "$work/output" ] || { echo "--- output:"; cat "$work/output"; }
  exit 1
}

# The fuzz scripts' duration is an argument: their usage must not call it SECONDS, the name of
# bash's own variable (SECONDS=20 in the environment changes nothing).
case_fuzz_usage() {
  local script arguments status
  for script in fuzz.sh fuzz-json.sh fuzz-zip.sh fuzz-manifest.sh fuzz-package.sh; do
    arguments=()
    [ "$script" != fuzz.sh ] || arguments=(zip)
    for last in --help abc; do
      status=0
      (cd "$work" && bash "$source_root/scripts/$script" "${arguments[@]}" "$last") >"$work/output" 2>&1 || status=$?
      case $last in
        --help) [ "$status" -eq 0 ] || fail "$script --help: exit code $status" ;;
        *) [ "$status" -eq 2 ] || fail "$script $last: exit code $status, expected 2" ;;
      esac
      ! grep -qw SECONDS "$work/output" || fail "$script $last names SECONDS"
      grep -qw DURATION "$work/output" || fail "$script $last does not name its DURATION argument"
    done
  done
}

# setup.sh's advice names itself by a path that works from any folder, shown as it is (in the
# POSIX locale too) and quoted so that pasted it runs that script. A clone whose path holds a
# blank, a letter outside ASCII and a quote; a user who is not root (id answers 1000) with no
# sudo, then with a sudo that refuses; every package missing.
case_setup_advice() {
  local bin=$work/bin tool clone="$work/clone Ñ it's" advice
  mkdir -p "$bin" "$work/elsewhere" "$clone/scripts"
  cp "$source_root"/scripts/*.sh "$clone/scripts/"
  for tool in bash grep dirname basename; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
  printf '#!/bin/sh\necho 1000\n' >"$bin/id"
  chmod +x "$bin/dpkg-query" "$bin/id"
  for sudo in none refuses; do
    [ "$sudo" = none ] || { printf '#!/bin/sh\nexit 1\n' >"$bin/sudo" && chmod +x "$bin/sudo"; }
    status=0
    (cd "$work/elsewhere" && LC_ALL=C PATH=$bin "$bin/bash" "$(realpath --relative-to="$work/elsewhere" "$clone/scripts/setup.sh")") \
      >"$work/output" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "sudo $sudo: exit code $status, expected 1"
    advice=$(grep -o '"bash [^"]*" as root' "$work/output" | head -n 1) || fail "sudo $sudo: no \"bash ...\" as root"
    advice=${advice#\"bash }
    advice=${advice%\" as root}
    eval "set -- $advice"
    { [ $# -eq 1 ] && [ "$1" = "$clone/scripts/setup.sh" ]; } || fail "sudo $sudo: \"bash $advice\" runs another script"
    [[ $advice != *"\$'"* && $advice != *\\[0-9]* ]] || fail "sudo $sudo: \"$advice\" shows the path escaped"
  done
}

# The README's command for the options panel's pictures writes them where git ignores them,
# so that they are not left untracked in the clone.
case_readme_screenshots() {
  local git=(git -c safe.directory='*' -C "$source_root") folder
  if ! command -v git >/dev/null || ! "${git[@]}" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "skipped: the sources are not a git clone"
    exit 77
  fi
  # shellcheck disable=SC2016 # the README's own "$PWD"
  folder=$(sed -n 's/.*LUMENIX_SCREENSHOT_DIR=\$PWD\/\([^ ]*\).*/\1/p' "$source_root/README.md")
  [ -n "$folder" ] || fail "no command with LUMENIX_SCREENSHOT_DIR=\$PWD/... in README.md"
  for folder in $folder; do
    "${git[@]}" check-ignore -q --no-index "$folder/options-panel-en.png" ||
      fail "the README's screenshots in $folder/ are not ignored by git"
  done
}

# Every tool the scripts and the benchmarks call that a fresh Debian lacks comes from a package
# setup.sh installs (run.sh's xdpyinfo, the MD5 benchmark's openssl, the install benchmark's
# python3 and ip, ...). Each row's tool is called somewhere, and where dpkg knows the tool's
# file here, that package or one it depends on holds it.
case_setup_packages() {
  local named row tool package path file holder
  named=" $(sed -n '/^packages=(/,/^)/p' "$source_root/scripts/setup.sh" | sed 's/packages=(//; s/)//' | tr -s ' \n' '  ') "
  for row in xdpyinfo:x11-utils openssl:openssl python3:python3 ip:iproute2 aria2c:aria2 curl:curl nginx:nginx \
    7zz:7zip Xvfb:xvfb /usr/bin/time:time setxkbmap:x11-xkb-utils unzip:unzip zip:zip fc-list:fontconfig git:git xcompmgr:xcompmgr; do
    tool=${row%%:*} package=${row#*:}
    grep -rqw --include='*.sh' --include='*.py' --include='*.cpp' -- "$tool" "$source_root/scripts" "$source_root/bench" \
      "$source_root/tests" || fail "nothing calls $tool: drop its row"
    [[ $named == *" $package "* ]] || fail "setup.sh does not install $package (for $tool)"
    path=$(command -v "$tool") || continue
    holder=""
    for file in "$path" "/bin/${tool##*/}" "/sbin/${tool##*/}" "$(readlink -f "$path")"; do
      holder=$(dpkg -S "$file" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$holder" ] && break
    done
    [ -z "$holder" ] || [ "$holder" = "$package" ] ||
      dpkg-query -W -f='${Depends}, ${Pre-Depends},' "$package" 2>/dev/null | grep -qE "(^|, )${holder}[ ,:]" ||
      fail "$tool comes from $holder here, which $package does not bring"
  done
}

declare -F "case_$case_name" >/dev/null || { echo "unknown case $case_name"; exit 2; }
"case_$case_name"
echo "passed: $case_name"
