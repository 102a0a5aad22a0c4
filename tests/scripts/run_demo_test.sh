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
# Cases that need a place below /tmp, or one another user can reach, make it here.
scratch=""
cleanup() {
  local pid place
  # A stand-in that run.sh failed to stop must not outlive the test.
  for place in "$work" ${scratch:+"$scratch/records"}; do
    if [ -f "$place/pids" ]; then
      while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$place/pids"
    fi
  done
  for place in "$work" ${scratch:+"$scratch"}; do
    chmod -R u+rwx "$place" 2>/dev/null || true
    rm -rf "$place"
  done
}
trap cleanup EXIT
make_scratch() {
  scratch=$(mktemp -d /tmp/lumenix-run-demo-test.XXXXXX)
  chmod 755 "$scratch"
}

fail() {
  echo "FAILED ($case_name): $*"
  for f in "$work/stdout" "$work/stderr" "$work/first-stdout" "$work/first-stderr"; do
    [ -f "$f" ] && { echo "--- ${f##*/}:"; cat "$f"; }
  done
  exit 1
}

# make_clone FOLDER: a clone holding the scripts and CI's run, nothing else; where git is
# installed, a git clone that tracks them (run.sh asks git which files are the clone's own).
make_clone() {
  mkdir -p "$1/scripts" "$1/.ci"
  cp "$source_root"/scripts/*.sh "$1/scripts/"
  cp "$source_root/.ci/run" "$1/.ci/"
  if command -v git >/dev/null; then git -C "$1" init -q && git -C "$1" add -A; fi
}
# needs_git: skips the case where git is not installed; under CI, which installs it, fails.
needs_git() {
  command -v git >/dev/null && return
  [ "${CI:-}" != true ] || fail "git is not installed (under CI, CI=true, a test that lacks it fails)"
  echo "skipped: git is not installed"
  exit 77
}

# Ports nothing listens on (the stand-ins never open them): below the range the system hands
# out to servers on port 0, as the other tests' servers are, and found free now.
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
while :; do
  base=$((20000 + RANDOM % 12000))
  taken=""
  for port in $(seq "$base" $((base + 6))); do ! answers "$port" || taken=1; done
  [ -n "$taken" ] || break
done

# Where the stand-ins record that they started and their pids.
records=$work
# stand_in PATH BODY: a script that records that it started and its pid, then runs BODY.
stand_in() {
  printf '#!/usr/bin/env bash\necho "$$" >>"%s/pids"\necho "${0##*/} $*" >>"%s/started"\n%s\n' \
    "$records" "$records" "$2" >"$1"
  chmod +x "$1"
}

# make_build FOLDER: a build folder whose tools are stand-ins.
make_build() {
  local build=$1
  mkdir -p "$build/generated/sample_product" "$build/tools/sample_product" "$build/tools/test_mirror" \
    "$build/tools/stats_endpoint"
  echo package >"$build/package.bin"
  cat >"$build/generated/sample_product/demo.env" <<EOF
LUMENIX_DEMO_PACKAGE='$build/package.bin'
LUMENIX_DEMO_PACKAGE_PATH='/download/package.bin'
LUMENIX_DEMO_MIRROR_PORTS='$base $((base + 1)) $((base + 2)) $((base + 3)) $((base + 4))'
LUMENIX_DEMO_BACKUP_PORT=$((base + 5))
LUMENIX_DEMO_STATS_PORT=$((base + 6))
EOF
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
}

# make_bin FOLDER: a cmake and a ctest that do nothing (both recorded; the cmake copies the
# folder STAND_IN_BUILD_FROM names, when set, into the build folder; the ctest says on which
# display it ran, and whether that display answers, and records CI), a display ":stand-in" that
# answers (any other does not), an Xvfb that cannot start and an fc-list that finds every
# family but those STAND_IN_NO_FONTS names ("|" between them).
# STAND_IN_CTEST=hold: the ctest (but for a listing, -N) waits until the file "release" is in
# the records (at most 100 s); =fail-focus: it fails one focus test, as CTest says so
# (LastTestsFailed.log).
# STAND_IN_XVFB=starts: the Xvfb starts (names display 5) and runs until stopped.
make_bin() {
  mkdir -p "$1"
  stand_in "$1/cmake" '[ "${1:-}" != -S ] || [ -z "${STAND_IN_BUILD_FROM:-}" ] || { mkdir -p "$4" && cp -R "$STAND_IN_BUILD_FROM/." "$4/"; }'
  stand_in "$1/ctest" "echo \"CI=\${CI-(unset)}\" >>'$records/ci'"'
echo "ctest on display ${DISPLAY:-(none)}, which $(timeout 10 xdpyinfo >/dev/null 2>&1 && echo answers || echo "does not answer")"
[[ " $* " != *" -N "* ]] || exit 0
case ${STAND_IN_CTEST:-} in
  hold) for _ in $(seq 1000); do [ ! -e "'"$records"'/release" ] || break; sleep 0.1; done ;;
  fail-focus) { mkdir -p Testing/Temporary && echo "7:FocusX11Test.ClickFocuses" >Testing/Temporary/LastTestsFailed.log && exit 8; } ;;
esac'
  stand_in "$1/Xvfb" '[ "${STAND_IN_XVFB:-}" = starts ] || { echo "Xvfb stand-in: no screens" >&2; exit 1; }
echo $$ >"'"$records"'/xvfb-pid"
echo 5 >&3
exec sleep 1000'
  printf '#!/bin/sh\n[ "$DISPLAY" = :stand-in ]\n' >"$1/xdpyinfo"
  printf '#!/bin/bash\n[ "$1" = -q ] && [[ "|${STAND_IN_NO_FONTS:-}|" != *"|$2|"* ]]\n' >"$1/fc-list"
  chmod +x "$1/xdpyinfo" "$1/fc-list"
}

clone=$work/clone
build=$work/build
bin=$work/bin
make_clone "$clone"
make_build "$build"
make_bin "$bin"

# run_script SCRIPT [VAR=VALUE...]: runs the clone's SCRIPT (run.sh, test.sh, ../.ci/run) from the clone's
# folder, as a user would, with the stand-ins (through the command in the array "as" when it
# is set) and the arguments in the array "args", its output in $work/stdout and $work/stderr,
# its exit code in $status. The bound only keeps a hanging script from holding the suite: far
# more than a run with the stand-ins takes. start_script starts it in the background instead
# ($script_pid; its output in $work/first-stdout and -stderr).
as=()
args=()
script_command() {
  local script=$1
  shift
  command=("${as[@]}" env PATH="$bin:$PATH" DISPLAY=:stand-in LUMENIX_SKIP_SETUP=1 LUMENIX_BUILD_DIR="$build" \
    "$@" timeout --kill-after=5 120 bash "$clone/scripts/$script" "${args[@]}")
}
run_script() {
  local command
  rm -f "$records/started"
  status=0
  script_command "$@"
  (cd "$clone" && "${command[@]}") >"$work/stdout" 2>"$work/stderr" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then fail "$1 did not end within 120 s"; fi
  # A message of bash's own ("run.sh: line 215: [: : integer expression expected") is a fault
  # of the script, whatever else the case checks.
  ! grep -E ': line [0-9]+: ' "$work/stderr" || fail "$1: bash's own message"
}
start_script() {
  local command
  script_command "$@"
  (cd "$clone" && exec "${command[@]}") >"$work/first-stdout" 2>"$work/first-stderr" &
  script_pid=$!
}
# wait_for WHAT COMMAND...: waits until COMMAND succeeds, at most 60 s, else fails naming WHAT.
wait_for() {
  local what=$1 deadline=$((SECONDS + 60))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within 60 s"
    sleep 0.1
  done
}
run_demo() { run_script run.sh "$@"; }
expect_status() { [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"; }
expect_message() { grep -qF -- "$1" "$work/stderr" || fail "no message \"$1\""; }
nothing_started() { [ ! -e "$records/started" ] || fail "started: $(tr '\n' ';' <"$records/started")"; }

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
# looks like an earlier demo's is refused, and the message says how to empty it by hand (here
# one in the clone, where that is offered).
case_folder_refused() {
  local folder
  needs_git
  for kind in lookalike wrong-marker; do
    folder="$clone/demo $kind"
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

# The servers start without a word from bash: each log is there before run.sh first reads it,
# however soon that is after the start (a race: several runs give it its chances).
case_servers_start_quietly() {
  local n
  for n in $(seq 10); do
    run_demo LUMENIX_DEMO_DIR="$work/demo"
    expect_status 0
  done
}

# A server deaf to SIGTERM (as the statistics endpoint was where the loopback is down) is
# killed after a while: the demo still ends.
case_deaf_server_is_killed() {
  run_demo LUMENIX_DEMO_DIR="$work/demo" STAND_IN_STATS=deaf
  expect_status 0
  grep -qF "the demo succeeded" "$work/stdout" || fail "no success"
}

# The refusal offers "rm -rf" only for a folder inside the clone or below /tmp, and never for one
# that is or holds the clone, a HOME (this user's, root's, any account's), a file the clone (or
# another repository) tracks or a repository's history (.git, a folder in it, a folder holding
# one): a pasted command must not wipe those. The clone and every HOME here lie below /tmp,
# where the offer would otherwise be made; root's and another account's HOME come from a
# stand-in account list. In the POSIX locale too, the offer shows the folder's name as it is,
# quoted so that pasted it names that folder.
case_removal_offer() {
  needs_git
  make_scratch
  clone=$scratch/clone
  make_clone "$clone"
  mkdir -p "$clone/tools/maker" "$clone/tools/logs"
  echo "int main() {}" >"$clone/tools/maker/main.cpp"
  git -C "$clone" add tools
  local me=$scratch/users/me accounts=$scratch/accounts
  make_user_folder "$me"
  mkdir -p "$accounts"
  {
    getent passwd | grep -v '^root:' || true
    echo "root:x:0:0:root:$scratch/root home:/bin/bash"
    echo "alice:x:4242:4242:Alice:$scratch/srv/alice:/bin/sh"
  } >"$scratch/passwd"
  printf '#!/bin/sh\n[ "$1" = passwd ] && exec cat "%s"\nexec /usr/bin/getent "$@"\n' "$scratch/passwd" >"$accounts/getent"
  chmod +x "$accounts/getent"
  local repo=$scratch/repo
  mkdir -p "$repo/src"
  echo "int main() {}" >"$repo/src/main.c"
  git -C "$repo" init -q && git -C "$repo" add src
  local row folder offered path offer resolved
  # folder | offered | PATH first (the stand-in account list or none)
  for row in "$clone/old demo|yes|" "$clone/tools/logs|yes|" "$clone/tools|no|" "$clone/tools/maker|no|" \
    "$scratch/old demo|yes|" "$scratch/old démo Ñ it's|yes|" "$me|no|" "$scratch/users|no|" "..|no|" \
    "/root|no|" "/|no|" "$scratch/root home|no|$accounts" "$scratch/srv|no|$accounts" \
    "$clone/.git|no|" "$clone/.git/refs|no|" "$repo|no|" "$repo/.git|no|" "$repo/src|no|"; do
    IFS='|' read -r folder offered path <<<"$row"
    case $folder in
      "$scratch"/*) [ "$folder" = "$me" ] || [ "$folder" = "$scratch/users" ] || make_user_folder "$folder" ;;
      /root)
        # Only a /root that holds files is refused (an empty one would be taken); a user who is
        # not root may not enter it, which is refused too.
        if [ -z "$(ls -A /root 2>/dev/null)" ] && [ "$(id -u)" -eq 0 ]; then continue; fi ;;
    esac
    run_demo HOME="$me" LUMENIX_DEMO_DIR="$folder" PATH="${path:+$path:}$bin:$PATH" LC_ALL=C
    expect_status 1
    nothing_started
    # (A relative folder is the clone's, where run.sh ran.)
    [ ! -e "$(cd "$clone" && cd -- "$folder" 2>/dev/null && pwd)/.lumenix-demo-folder" ] || fail "$folder was taken as the demo folder"
    if [ "$offered" = yes ]; then
      offer=$(grep -o 'rm -rf -- .*' "$work/stderr") || fail "$folder: no rm -rf offered"
      resolved=$(cd -P -- "$folder" && pwd)
      eval "set -- ${offer#rm -rf -- }"
      { [ $# -eq 1 ] && [ "$1" = "$resolved" ]; } || fail "$folder: \"$offer\" names another folder"
      [[ $offer != *"\$'"* && $offer != *\\[0-9]* ]] || fail "$folder: \"$offer\" shows the name escaped"
      user_files_kept "$folder"
    else
      ! grep -q "rm -rf" "$work/stderr" || fail "$folder: rm -rf offered"
    fi
  done
  user_files_kept "$me"
  [ -f "$clone/scripts/run.sh" ] || fail "the clone was changed"
  [ -f "$clone/tools/maker/main.cpp" ] || fail "the clone's tracked file was deleted"
}

# Run as root in a clone another user owns, or with a demo folder to be made in a folder
# another user owns, run.sh and test.sh say so and stop before anything is built, made or
# started: what they made would belong to root and break that user's later runs. Root's step
# there is setup.sh alone; that user's own runs then work and leave nothing of root's.
case_root_in_users_tree() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: only root meets this (the suite's pass as root runs this case)"
    exit 77
  fi
  command -v setpriv >/dev/null || { echo "skipped: no setpriv to run as another user"; exit 77; }
  local uid=65534 script
  make_scratch
  # The user's clone, build folder, stand-ins and their records, where that user can reach them.
  records=$scratch/records
  mkdir -p "$records"
  chmod 777 "$records"
  clone=$scratch/clone build=$scratch/clone/build bin=$scratch/bin
  make_clone "$clone"
  make_build "$build"
  make_bin "$bin"
  chown -R "$uid:$uid" "$clone"
  for script in run.sh test.sh; do
    run_script "$script"
    expect_status 1
    expect_message "$script: run as root, but $clone belongs to"
    expect_message "scripts/setup.sh\" as root"
    nothing_started
    [ -z "$(find "$clone" ! -uid "$uid")" ] || fail "$script left files of root's: $(find "$clone" ! -uid "$uid")"
  done
  # A clone of root's, with a demo folder to be made in a folder that user owns.
  mkdir -p "$scratch/theirs"
  chown "$uid:$uid" "$scratch/theirs"
  clone=$scratch/root-clone build=$work/build
  make_clone "$clone"
  run_demo LUMENIX_DEMO_DIR="$scratch/theirs/demo"
  expect_status 1
  expect_message "run.sh: run as root, but $scratch/theirs belongs to"
  nothing_started
  [ -z "$(ls -A "$scratch/theirs")" ] || fail "the demo folder was made"
  # The user's own runs.
  clone=$scratch/clone build=$scratch/clone/build
  as=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
  run_demo
  expect_status 0
  grep -qF "the demo succeeded" "$work/stdout" || fail "no success as the clone's owner"
  run_script test.sh
  expect_status 0
  as=()
  [ -z "$(find "$clone" ! -uid "$uid")" ] || fail "files not the user's: $(find "$clone" ! -uid "$uid")"
}

# run.sh names the display it uses only when that display answers; for one that does not it
# says so and starts an Xvfb of its own (here one that cannot start, which ends the demo).
case_display_not_answering() {
  run_demo LUMENIX_DEMO_DIR="$work/demo"
  expect_status 0
  grep -qxF "installer on display :stand-in" "$work/stdout" || fail "the display that answers is not named"
  run_demo LUMENIX_DEMO_DIR="$work/demo" DISPLAY=:gone
  expect_status 1
  grep -qxF "display :gone does not answer: the installer runs under Xvfb" "$work/stdout" || fail "no word of :gone"
  ! grep -qF "installer on display :gone" "$work/stdout" || fail "the display that does not answer was named"
  grep -q "^Xvfb :" "$records/started" || fail "no Xvfb was started"
  expect_message "did not start"
}

# The demo empties its folder: a build folder inside it (or the same) would be built, then
# emptied with it, and a demo folder inside the build folder is the build's. Either is refused
# before anything is built or deleted, naming both folders as found (a symbolic link followed, a
# relative name taken in the folder run.sh runs in). The cmake stand-in "builds" by copying the
# stand-in build folder where it is asked to.
case_build_and_demo_nested() {
  local row n=0 place demo build_dir real_demo real_build
  # demo folder | build folder, "@" a new folder for each row
  for row in "new-folder|new-folder/build" "@/marked|@/marked/build" "@/build/demo|@/build" "@/same|@/same" \
    "@/link|@/real/build" "@/real/demo|@/link"; do
    n=$((n + 1)) place=$work/row-$n
    mkdir -p "$place/real"
    ln -s real "$place/link"
    IFS='|' read -r demo build_dir <<<"${row//@/$place}"
    if [ "$demo" = "$place/marked" ]; then
      # An earlier demo's folder, as the first run that emptied its build left it.
      mkdir -p "$demo"
      echo "made by scripts/run.sh (the Lumenix demo); emptied by its next run" >"$demo/.lumenix-demo-folder"
      echo old >"$demo/earlier-result"
    fi
    run_demo LUMENIX_DEMO_DIR="$demo" LUMENIX_BUILD_DIR="$build_dir" STAND_IN_BUILD_FROM="$build"
    expect_status 1
    real_demo=$(cd "$clone" && realpath -m -- "$demo")
    real_build=$(cd "$clone" && realpath -m -- "$build_dir")
    if [ "$real_demo" = "$real_build" ]; then
      expect_message "the demo folder and the build folder are both $real_demo"
    else
      expect_message "$real_demo"
      expect_message "$real_build"
    fi
    expect_message "nothing was built or deleted"
    nothing_started
    [ ! -e "$real_demo/home" ] || fail "$demo was taken as the demo folder"
    [ "$demo" != "$place/marked" ] || [ -f "$demo/earlier-result" ] || fail "$demo was emptied"
  done
}

# test.sh runs the tests on the display when it answers; for one that does not, or none, it
# starts an X server of its own (here the real Xvfb, asked by the real xdpyinfo), on which the
# tests then run.
case_tests_display() {
  if ! command -v Xvfb >/dev/null || ! command -v xdpyinfo >/dev/null; then
    # Under CI, as for the suites' tests, what lacks a display fails.
    [ "${CI:-}" != true ] || fail "no Xvfb or no xdpyinfo (under CI, CI=true, a test that lacks a display fails)"
    echo "skipped: no Xvfb or no xdpyinfo"
    exit 77
  fi
  local real_x=$work/real-x display line
  run_script test.sh
  expect_status 0
  grep -qxF "ctest on display :stand-in, which answers" "$work/stdout" || fail "the tests did not run on :stand-in"
  ! grep -q "^Xvfb" "$records/started" || fail "an Xvfb was started beside a display that answers"
  # Only cmake and ctest are stand-ins.
  mkdir -p "$real_x"
  cp "$bin/cmake" "$bin/ctest" "$real_x/"
  for display in :gone ""; do
    run_script test.sh PATH="$real_x:$PATH" DISPLAY="$display"
    expect_status 0
    line=$(grep "^ctest on display" "$work/stdout") || fail "DISPLAY=$display: ctest did not run"
    [[ $line =~ ^ctest\ on\ display\ (:[0-9]+),\ which\ answers$ ]] || fail "DISPLAY=$display: $line"
    [ -z "$display" ] || grep -qxF "display $display does not answer: the tests run under Xvfb ${BASH_REMATCH[1]}" \
      "$work/stdout" || fail "no word of $display"
  done
}

# The job counts are whole numbers, at least 1: any other is refused by every script that reads
# it, naming it, before anything is installed or built (setup.sh is a stand-in here, recorded).
case_job_counts_refused() {
  local row script variable value
  stand_in "$clone/scripts/setup.sh" 'exit 0'
  for row in run.sh:LUMENIX_JOBS test.sh:LUMENIX_JOBS test.sh:LUMENIX_TEST_JOBS build.sh:LUMENIX_JOBS \
    sanitize.sh:LUMENIX_JOBS sanitize.sh:LUMENIX_TEST_JOBS ../.ci/run:LUMENIX_JOBS ../.ci/run:LUMENIX_TEST_JOBS \
    stress-x11.sh:LUMENIX_STRESS_LOAD stress-x11.sh:LUMENIX_TEST_JOBS stress-x11.sh:LUMENIX_JOBS; do
    script=${row%%:*} variable=${row#*:}
    for value in abc 0 00 -1 "" 1.5 "4 4" 4x; do
      run_script "$script" LUMENIX_SKIP_SETUP= "$variable=$value"
      expect_status 1
      expect_message "${script#../}: $variable must be a whole number, at least 1, not \"$value\""
      nothing_started
    done
  done
  run_script test.sh LUMENIX_JOBS=3 LUMENIX_TEST_JOBS=2
  expect_status 0
  grep -qxF "cmake --build $build -j 3" "$records/started" || fail "the build was not given 3 jobs"
  grep -qxF "ctest --output-on-failure -j 2" "$records/started" || fail "the tests were not given 2 jobs"
}

# Every script says what it does, its arguments and the variables it reads for --help (exit
# 0), and refuses an unknown option with that usage (exit 2), before anything is installed,
# built, deleted or started (here setup.sh and the package check are real, the check's
# dpkg-query a stand-in). test.sh and build.sh hand every other argument on to CTest or cmake.
case_usage() {
  local row script option expected
  stand_in "$bin/dpkg-query" 'echo "install ok installed"'
  mkdir -p "$clone/demo-out"
  echo "made by scripts/run.sh (the Lumenix demo); emptied by its next run" >"$clone/demo-out/.lumenix-demo-folder"
  echo old >"$clone/demo-out/earlier-result"
  for row in run.sh:LUMENIX_DEMO_DIR test.sh:LUMENIX_TEST_JOBS stress-x11.sh:LUMENIX_STRESS_LOAD \
    build.sh:LUMENIX_BUILD_TARGETS sanitize.sh:LUMENIX_SANITIZE_BUILD_DIR setup.sh:apt-get ../.ci/run:LUMENIX_JOBS; do
    script=${row%%:*}
    for option in --help -h --frobnicate; do
      case $script:$option in test.sh:--frobnicate | build.sh:--frobnicate) continue ;; esac
      args=("$option")
      run_script "$script" LUMENIX_SKIP_SETUP=
      case $option in
        --frobnicate) expect_status 2; expected=$work/stderr ;;
        *) expect_status 0; expected=$work/stdout ;;
      esac
      grep -q "^usage: bash .*${script#../}" "$expected" || fail "$script $option: no usage"
      grep -qw "${row#*:}" "$expected" || fail "$script $option: the usage does not name ${row#*:}"
      nothing_started
      [ -f "$clone/demo-out/earlier-result" ] || fail "$script $option emptied the demo folder"
    done
  done
  args=(-R Focus --help)
  run_script test.sh
  expect_status 0
  nothing_started
  args=(-R Focus)
  run_script test.sh LUMENIX_TEST_JOBS=2
  expect_status 0
  grep -qxF "ctest --output-on-failure -j 2 -R Focus" "$records/started" || fail "ctest was not given -R Focus"
  args=()
}

# Two runs of the tests in one build folder would share (and each empty) its tests' temporary
# folder: the second is refused, naming the first, and nothing of it starts. With -j the stress
# run's suites run side by side, in one CTest run per round, a failed test counted for its own
# suite; its busy loops number twice the processors by default.
case_tests_lock() {
  local first
  start_script test.sh STAND_IN_CTEST=hold
  wait_for "ctest of the first run" grep -qs "^ctest" "$records/started"
  first=$script_pid
  for script in stress-x11.sh test.sh sanitize.sh; do
    args=()
    [ "$script" != sanitize.sh ] || args=(address test)
    run_script "$script" LUMENIX_SANITIZE_BUILD_DIR="$build" LUMENIX_STRESS_LOAD=1
    expect_status 1
    expect_message "${script}: another run of the tests uses $build"
    grep -qF "bash $clone/scripts/test.sh" "$work/stderr" || fail "$script: the other run's command is not named"
    [[ $(grep -o 'pid [0-9]*' "$work/stderr") == "pid "[0-9]* ]] || fail "$script: the other run's pid is not named"
    nothing_started
  done
  touch "$records/release"
  wait "$first" || fail "the first run failed: $(cat "$work/first-stderr")"
  args=(-j 2 focus keys)
  run_script stress-x11.sh STAND_IN_CTEST=fail-focus
  expect_status 1
  [ "$(grep -c '^ctest -R' "$records/started")" -eq 2 ] || fail "not one CTest run per round: $(cat "$records/started")"
  grep -q "^ctest -R .*Focus.*|.*KeyFocus.* -j 4 " "$records/started" || fail "the suites did not run side by side"
  grep -qxF "focus: 2 runs of each of its 0 tests beside $((2 * $(nproc))) busy loops (the suites side by side), 2 failed (FocusX11Test.ClickFocuses x2)" \
    "$work/stdout" || fail "the focus suite's failures are not its own, or the load is not twice the processors"
  grep -q "^keys: .* 0 failed$" "$work/stdout" || fail "the keys suite was blamed for the focus test"
  args=()
}

# The stress run's Xvfb ends with it, even when the script is killed outright (nothing of its
# own runs then); and 0 rounds are refused, naming the argument.
case_stress_display_ends() {
  local xvfb shell
  args=(0)
  run_script stress-x11.sh
  expect_status 1
  expect_message 'stress-x11.sh: RUNS must be a whole number, at least 1, not "0"'
  nothing_started
  args=(1 focus)
  start_script stress-x11.sh DISPLAY= STAND_IN_XVFB=starts STAND_IN_CTEST=hold LUMENIX_STRESS_LOAD=1
  wait_for "ctest run" grep -qs "^ctest -R" "$records/started"
  # The script's shell started the waiting ctest, the last stand-in to start.
  shell=$(ps -o ppid= -p "$(tail -n 1 "$records/pids")" | tr -d ' ')
  xvfb=$(cat "$records/xvfb-pid")
  kill -0 "$xvfb" || fail "the Xvfb did not run"
  kill -KILL "$shell"
  wait_for "end of the Xvfb" eval '! kill -0 "$xvfb" 2>/dev/null'
  touch "$records/release"
  wait "$script_pid" 2>/dev/null || true
  args=()
}

# The installer draws its texts with the faces fontconfig finds: where none is found for a
# family it needs, the demo stops before anything is built or deleted, naming what is missing.
# A second face of a row stands in for the first.
case_fonts_missing() {
  local folder="$work/demo"
  mkdir -p "$folder"
  echo "made by scripts/run.sh (the Lumenix demo); emptied by its next run" >"$folder/.lumenix-demo-folder"
  echo old >"$folder/earlier-result"
  run_demo LUMENIX_DEMO_DIR="$folder" STAND_IN_NO_FONTS="DejaVu Sans|Noto Sans CJK SC|WenQuanYi Micro Hei"
  expect_status 1
  expect_message "DejaVu Sans (fonts-dejavu-core)"
  expect_message "Noto Sans CJK SC or WenQuanYi Micro Hei"
  ! grep -qF "Liberation Sans" "$work/stderr" || fail "a face that is there was named"
  nothing_started
  [ -f "$folder/earlier-result" ] || fail "the demo folder was emptied"
  run_demo LUMENIX_DEMO_DIR="$folder" STAND_IN_NO_FONTS="Noto Sans CJK SC"
  expect_status 0
}

# CI's passes run with CI=true (a test that lacks a display, a window manager or a locale then
# fails instead of skipping), however CI was set where .ci/run started: every CTest run of it
# sees CI=true. Its setup.sh, setpriv and unshare are stand-ins (the pass as another user runs
# as this one).
case_ci_environment() {
  local ci_bin=$work/ci-bin
  stand_in "$clone/scripts/setup.sh" 'exit 0'
  mkdir -p "$ci_bin"
  for tool in setpriv unshare; do
    printf '#!/bin/bash\nwhile [[ $1 == -* ]]; do [[ $1 != --propagation && $1 != --pdeathsig ]] || shift; shift; done\nexec "$@"\n' \
      >"$ci_bin/$tool"
    chmod +x "$ci_bin/$tool"
  done
  # What the stand-in cmake copies into each tree it "builds".
  cp -R "$build" "$work/built"
  for ci in "" false; do
    rm -f "$records/ci"
    run_script ../.ci/run PATH="$ci_bin:$bin:$PATH" CI="$ci" STAND_IN_BUILD_FROM="$work/built"
    expect_status 0
    [ "$(grep -c . "$records/ci")" -ge 3 ] || fail "CI=$ci: fewer than three CTest runs: $(cat "$records/ci")"
    ! grep -qvxF "CI=true" "$records/ci" || fail "CI=$ci: CTest ran without CI=true: $(grep -vxF "CI=true" "$records/ci")"
  done
}

declare -F "case_$case_name" >/dev/null || { echo "unknown case $case_name"; exit 2; }
"case_$case_name"
echo "passed: $case_name"
