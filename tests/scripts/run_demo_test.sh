#!/usr/bin/env bash
# shellcheck disable=SC2016 # the stand-ins' bodies expand when they run, not here
# scripts/run.sh against stand-ins: a copy of the scripts, a build folder whose tools are small
# scripts (an installer that succeeds, shows its failure page or hangs; servers that only say
# they listen, one of them deaf to SIGTERM) and a cmake that builds nothing. Nothing is built
# and no port is opened, so a case takes seconds.
#   run_demo_test.sh CASE    (the cases are the functions case_* below)
# Exit 0: passed; 77: skipped (the reason on stdout); else failed.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
case_name=${1:?usage: run_demo_test.sh CASE}

work=$(mktemp -d "${TMPDIR:-/tmp}/run-demo-test.XXXXXX")
cleanup() {
  local pid
  # A stand-in that run.sh failed to stop must not outlive the test.
  if [ -f "$work/pids" ]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$work/pids"
  fi
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED ($case_name): $*"
  for f in "$work/stdout" "$work/stderr"; do
    [ -f "$f" ] && { echo "--- ${f##*/}:"; cat "$f"; }
  done
  exit 1
}

# The clone: the scripts run.sh calls, nothing else.
clone=$work/clone
mkdir -p "$clone/scripts"
cp "$source_root/scripts/run.sh" "$source_root/scripts/build.sh" "$clone/scripts/"

# The build folder the stand-ins live in.
build=$work/build
mkdir -p "$build/generated/sample_product" "$build/tools/sample_product" "$build/tools/test_mirror" \
  "$build/tools/stats_endpoint"
echo package >"$build/package.bin"
# Ports nothing listens on (the stand-ins never open them): below the range the system hands
# out to servers on port 0, as the other tests' servers are, and found free now.
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
while :; do
  base=$((20000 + RANDOM % 12000))
  taken=""
  for port in $(seq "$base" $((base + 6))); do ! answers "$port" || taken=1; done
  [ -n "$taken" ] || break
done
cat >"$build/generated/sample_product/demo.env" <<EOF
LUMENIX_DEMO_PACKAGE='$build/package.bin'
LUMENIX_DEMO_PACKAGE_PATH='/download/package.bin'
LUMENIX_DEMO_MIRROR_PORTS='$base $((base + 1)) $((base + 2)) $((base + 3)) $((base + 4))'
LUMENIX_DEMO_BACKUP_PORT=$((base + 5))
LUMENIX_DEMO_STATS_PORT=$((base + 6))
EOF

# stand_in PATH BODY: a script that records that it started and its pid, then runs BODY.
stand_in() {
  printf '#!/usr/bin/env bash\necho "$$" >>"%s/pids"\necho "${0##*/} $*" >>"%s/started"\n%s\n' \
    "$work" "$work" "$2" >"$1"
  chmod +x "$1"
}
# The servers say what run.sh waits for, then sleep until stopped (exec: the pid is the sleep).
stand_in "$build/tools/test_mirror/lumenix_test_mirror" 'echo "serving"; exec sleep 1000'
stand_in "$build/tools/stats_endpoint/lumenix_stats_endpoint" \
  '[ "${STAND_IN_STATS:-}" != deaf ] || trap "" TERM
echo "listening"; exec sleep 1000'
# The installer, by STAND_IN_INSTALLER: "installs" puts the program where run.sh looks for it
# (as root run.sh shows it the demo folder's opt as /opt: written through HOME here, so that
# the real /opt is never touched); "download-failed" and "install-failed" save their failure
# page's screenshot and wait for a press, as the installer does.
stand_in "$build/tools/sample_product/LumenixSetupDemo" '
case ${STAND_IN_INSTALLER:-installs} in
  installs)
    if [ "$(id -u)" -eq 0 ]; then programs=$HOME/../opt; else programs=$HOME/.local/opt; fi
    mkdir -p "$programs/Tarvex" && echo program >"$programs/Tarvex/Tarvex Lumenix.exe" ;;
  *-failed)
    echo png >"$LUMENIX_SCREENSHOT_DIR/01-ready.png"
    echo png >"$LUMENIX_SCREENSHOT_DIR/02-$STAND_IN_INSTALLER.png"
    exec sleep 1000 ;;
esac'

# A cmake that builds nothing and a display that answers.
bin=$work/bin
mkdir -p "$bin"
printf '#!/bin/sh\nexit 0\n' >"$bin/cmake"
printf '#!/bin/sh\nexit 0\n' >"$bin/xdpyinfo"
chmod +x "$bin/cmake" "$bin/xdpyinfo"

# run_demo [VAR=VALUE...]: runs the copied run.sh with the stand-ins, its output in
# $work/stdout and $work/stderr, its exit code in $status. The bound only keeps a hanging
# run.sh from holding the suite: far more than a run with the stand-ins takes.
run_demo() {
  rm -f "$work/started"
  status=0
  env PATH="$bin:$PATH" DISPLAY=:stand-in LUMENIX_SKIP_SETUP=1 LUMENIX_BUILD_DIR="$build" "$@" \
    timeout --kill-after=5 120 bash "$clone/scripts/run.sh" >"$work/stdout" 2>"$work/stderr" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then fail "run.sh did not end within 120 s"; fi
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"; }
expect_message() { grep -qF -- "$1" "$work/stderr" || fail "no message \"$1\""; }
nothing_started() { [ ! -e "$work/started" ] || fail "started: $(tr '\n' ';' <"$work/started")"; }

# A folder holding the user's files, each checked afterwards.
user_files=("home/Documents/thesis.txt" "servers/web.conf")
make_user_folder() {
  local file
  for file in "${user_files[@]}"; do
    mkdir -p "$1/$(dirname "$file")"
    echo "keep me" >"$1/$file"
  done
}
user_files_kept() {
  local file
  for file in "${user_files[@]}"; do
    [ "$(cat "$1/$file" 2>/dev/null)" = "keep me" ] || fail "$1/$file was deleted or changed"
  done
}

# Only a folder that is new, empty or holds the demo's marker is emptied: a folder that merely
# looks like an earlier demo's is refused, and the message says how to empty it by hand.
case_folder_refused() {
  local folder
  for kind in lookalike wrong-marker; do
    folder="$work/demo $kind"
    make_user_folder "$folder"
    [ "$kind" != wrong-marker ] || echo "my own notes" >"$folder/.lumenix-demo-folder"
    run_demo LUMENIX_DEMO_DIR="$folder"
    expect_status 1
    expect_message "nothing was deleted"
    expect_message "rm -rf"
    user_files_kept "$folder"
    nothing_started
  done
  echo "a file" >"$work/demo-file"
  run_demo LUMENIX_DEMO_DIR="$work/demo-file"
  expect_status 1
  expect_message "is not a folder"
  [ "$(cat "$work/demo-file")" = "a file" ] || fail "the file was changed"
  nothing_started
}

# New, empty and marked folders are taken; the marked one is emptied first.
case_folder_taken() {
  local folder
  for kind in new empty marked; do
    folder="$work/demo $kind"
    case $kind in
      empty) mkdir -p "$folder" ;;
      marked)
        mkdir -p "$folder/home"
        echo "made by scripts/run.sh (the Lumenix demo); emptied by its next run" >"$folder/.lumenix-demo-folder"
        echo old >"$folder/home/old-result" ;;
    esac
    run_demo LUMENIX_DEMO_DIR="$folder"
    expect_status 0
    grep -qF "the demo succeeded" "$work/stdout" || fail "no success in the $kind folder"
    [ -f "$folder/.lumenix-demo-folder" ] || fail "no marker left in the $kind folder"
    [ ! -e "$folder/home/old-result" ] || fail "the $kind folder was not emptied"
  done
}

# A time limit that is not a whole number of at least 1 is refused before anything is
# deleted or started.
case_timeout_refused() {
  local folder="$work/demo" value
  mkdir -p "$folder"
  echo "made by scripts/run.sh (the Lumenix demo); emptied by its next run" >"$folder/.lumenix-demo-folder"
  echo old >"$folder/earlier-result"
  for value in abc 0 00 -5 1.5 "10 s" 5s; do
    run_demo LUMENIX_DEMO_DIR="$folder" LUMENIX_DEMO_TIMEOUT="$value"
    expect_status 1
    expect_message "LUMENIX_DEMO_TIMEOUT must be a whole number of seconds, at least 1, not \"$value\""
    [ -f "$folder/earlier-result" ] || fail "the demo folder was emptied for LUMENIX_DEMO_TIMEOUT=$value"
    nothing_started
  done
}

# A demo folder run.sh may not enter gets a message of its own.
case_folder_not_enterable() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "skipped: root enters every folder (the suite's pass as another user runs this case)"
    exit 77
  fi
  local folder="$work/locked"
  mkdir -p "$folder"
  echo data >"$folder/file"
  chmod 600 "$folder"
  run_demo LUMENIX_DEMO_DIR="$folder"
  chmod 700 "$folder"
  expect_status 1
  expect_message "cannot enter the demo folder $folder"
  ! grep -q "Permission denied" "$work/stderr" || fail "bash's own message was shown"
  [ -f "$folder/file" ] || fail "the folder was emptied"
  nothing_started
}

# The installer's failure page ends the demo at once, saying what failed.
case_failure_page_ends_the_demo() {
  local page
  for page in download-failed install-failed; do
    run_demo LUMENIX_DEMO_DIR="$work/demo" STAND_IN_INSTALLER="$page"
    expect_status 1
    case $page in
      download-failed) expect_message "the download failed" ;;
      install-failed) expect_message "the install failed" ;;
    esac
    ! grep -q "did not finish within" "$work/stderr" || fail "the time limit was blamed"
  done
}

# A server deaf to SIGTERM (as the statistics endpoint was where the loopback is down) is
# killed after a while: the demo still ends.
case_deaf_server_is_killed() {
  run_demo LUMENIX_DEMO_DIR="$work/demo" STAND_IN_STATS=deaf
  expect_status 0
  grep -qF "the demo succeeded" "$work/stdout" || fail "no success"
}

declare -F "case_$case_name" >/dev/null || { echo "unknown case $case_name"; exit 2; }
"case_$case_name"
echo "passed: $case_name"
