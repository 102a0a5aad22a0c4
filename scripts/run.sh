#!/usr/bin/env bash
# The demo: sets up the machine, builds what the demo runs, starts five loopback mirrors and
# the backup mirror serving the sample package and the loopback statistics endpoint, then runs
# the demo installer (LumenixSetupDemo) with HOME in a demo folder, on the display when it
# answers, else under Xvfb. The installer waits out its 30-second countdown and installs by
# itself; when it shows its failure page instead, the demo stops it and says what failed.
# Every server it started is stopped at the end; then it prints where the package,
# the installed files, the shortcuts, the uninstall entry (its values), the log, the recorded
# statistics, the pages the installer asked to open and the screenshots are. Interrupted
# (Ctrl-C), it stops what it started and says what was left.
#
# LUMENIX_DEMO_DIR   the demo folder (default: demo-out/ in the source tree); emptied first
#                    only when it is new, empty or holds the mark a demo leaves, else refused
# LUMENIX_DEMO_TIMEOUT  seconds the installer may run before it is stopped: a whole number,
#                       at least 1 (default 600)
# LUMENIX_BUILD_DIR  the build folder (default: build/ in the source tree); neither it nor the
#                    demo folder may hold the other
# LUMENIX_JOBS       parallel build jobs: a whole number, at least 1 (default: the processor count)
# These are checked before anything is installed, built, deleted or started, and so is, as root,
# that no folder it uses belongs to another user (scripts/tree_owner.sh).
# LUMENIX_SKIP_SETUP=1  skips the Debian package check (scripts/setup.sh)
# LUMENIX_BUILD_TARGETS  what to build (default: the demo installer, the mirror, the
#                        statistics endpoint; the sample package comes with the installer)
# LUMENIX_DEMO_DIR and LUMENIX_BUILD_DIR, when relative, are taken from the current folder.
# It takes no arguments (--help prints its usage). Before it builds, it checks that fontconfig
# finds the faces the installer draws its texts with.
set -euo pipefail
shopt -s extglob
usage() {
  cat <<'EOF'
usage: bash scripts/run.sh
The demo: installs the missing Debian packages (scripts/setup.sh), builds the demo installer, starts the
loopback mirrors and statistics endpoint, runs the installer (its 30-second countdown, then the install)
on the display or under Xvfb, stops everything it started and says where the results are.
It takes no arguments. It reads (relative folders are taken from the current folder):
LUMENIX_DEMO_DIR       the demo folder (default: demo-out/ in the source tree), emptied first; taken only
                       when new, empty or made by an earlier demo
LUMENIX_DEMO_TIMEOUT   seconds the installer may run: a whole number, at least 1 (default 600)
LUMENIX_BUILD_DIR      the build folder (default: build/ in the source tree)
LUMENIX_JOBS           parallel build jobs: a whole number, at least 1 (default: the processor count)
LUMENIX_SKIP_SETUP=1   skips the Debian package check
LUMENIX_BUILD_TARGETS  what to build (default: the demo installer, the mirror, the statistics endpoint)
EOF
}
# shellcheck source=no_arguments.sh
. "$(dirname "$0")/no_arguments.sh"
refuse_arguments run.sh "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
trap 'echo >&2; echo "run.sh: interrupted before the demo began; the results of an earlier run are untouched" >&2; exit 130' INT TERM
# shellcheck source=tree_owner.sh
. "$root/scripts/tree_owner.sh"
refuse_root_in_users_tree run.sh "$root" "${LUMENIX_BUILD_DIR:-$root/build}" "${LUMENIX_DEMO_DIR:-$root/demo-out}"
# The settings are checked before anything is installed, built, deleted or started.
timeout_seconds=${LUMENIX_DEMO_TIMEOUT:-600}
if [[ ! $timeout_seconds =~ ^[0-9]+$ ]] || [[ $timeout_seconds =~ ^0+$ ]]; then
  echo "run.sh: LUMENIX_DEMO_TIMEOUT must be a whole number of seconds, at least 1, not \"$timeout_seconds\";" \
    "nothing was changed" >&2
  exit 1
fi
timeout_seconds=${timeout_seconds##+(0)}
# shellcheck source=job_counts.sh
. "$root/scripts/job_counts.sh"
refuse_bad_job_counts run.sh LUMENIX_JOBS
# shellcheck source=display.sh
. "$root/scripts/display.sh"
# shellcheck source=shell_quote.sh
. "$root/scripts/shell_quote.sh"
out=${LUMENIX_DEMO_DIR:-$root/demo-out}
# The demo empties its folder before each run, so it takes only a folder it may empty: one that
# does not exist yet, is empty, or that an earlier demo made (it leaves this marker in it).
marker=.lumenix-demo-folder
marker_text="made by scripts/run.sh (the Lumenix demo); emptied by its next run"
# holds FOLDER PATH: whether PATH is FOLDER or lies below it.
holds() { [ "$2" = "$1" ] || [[ $2 == "${1%/}"/* ]]; }
# may_offer_removal FOLDER (resolved): whether a refusal may offer "rm -rf" for it. Only for a
# folder inside the clone or below /tmp, and never for one that is or holds the clone, a HOME
# (this user's, root's or any account's), a repository's history (the clone's git folder, or
# any git folder, its own or one inside it, such as .git) or, inside the clone, a file git
# tracks there (which only git can tell: without its answer, nothing inside the clone is
# offered): a command to paste must not be able to wipe those.
may_offer_removal() {
  local folder=$1 clone tmp home resolved tracked git_folder
  clone=$(cd -P -- "$root" && pwd)
  tmp=$(cd -P /tmp && pwd)
  [[ $folder == "$clone"/?* || $folder == "$tmp"/?* ]] || return 1
  ! holds "$folder" "$clone" || return 1
  local git=(git -c safe.directory='*')
  if holds "$clone" "$folder"; then
    tracked=$("${git[@]}" -C "$clone" --literal-pathspecs ls-files -- "$folder" 2>/dev/null) || return 1
    [ -z "$tracked" ] || return 1
    # The clone's git folders (in a worktree, its own and the one it shares), taken as found.
    for git_folder in git-dir git-common-dir; do
      git_folder=$(cd -- "$clone" && "${git[@]}" rev-parse --"$git_folder" 2>/dev/null) || return 1
      git_folder=$(cd -- "$clone" && cd -P -- "$git_folder" 2>/dev/null && pwd) || return 1
      ! holds "$git_folder" "$folder" && ! holds "$folder" "$git_folder" || return 1
    done
  fi
  # Any other repository's: a git folder, a folder inside one, a folder holding one, or a
  # folder holding files its work tree tracks.
  [ "$("${git[@]}" -C "$folder" rev-parse --is-inside-git-dir 2>/dev/null)" != true ] || return 1
  [ -z "$("${git[@]}" -C "$folder" ls-files 2>/dev/null | head -n 1)" ] || return 1
  [ -z "$(find "$folder" -name .git -print -quit 2>/dev/null)" ] || return 1
  while IFS= read -r home; do
    [ -n "$home" ] || continue
    resolved=$(cd -P -- "$home" 2>/dev/null && pwd) || resolved=$home
    ! holds "$folder" "$resolved" || return 1
  done < <(printf '%s\n' "${HOME:-}"; getent passwd 2>/dev/null | cut -d: -f6)
  return 0
}
# The demo empties its folder before it runs: a build folder inside it would be built, then
# emptied with it; a demo folder inside the build folder would mix with (and may empty) what the
# build made. Each folder is taken as found (links followed, one not made yet where it would be).
demo_place=$(realpath -m -- "$out")
build_place=$(realpath -m -- "${LUMENIX_BUILD_DIR:-$root/build}")
nested=""
if [ "$demo_place" = "$build_place" ]; then
  nested="the demo folder and the build folder are both $demo_place"
elif holds "$demo_place" "$build_place"; then
  nested="the build folder $build_place lies inside the demo folder $demo_place, which the demo empties first"
elif holds "$build_place" "$demo_place"; then
  nested="the demo folder $demo_place lies inside the build folder $build_place"
fi
if [ -n "$nested" ]; then
  echo "run.sh: $nested; nothing was built or deleted" >&2
  echo "run.sh: set LUMENIX_DEMO_DIR and LUMENIX_BUILD_DIR to two folders of which neither holds the other" >&2
  exit 1
fi
if [ -e "$out" ] || [ -L "$out" ]; then
  if [ ! -d "$out" ]; then
    echo "run.sh: the demo folder $out exists and is not a folder; nothing was deleted" >&2
    exit 1
  fi
  if ! real_out=$(cd -P -- "$out" 2>/dev/null && pwd); then
    echo "run.sh: cannot enter the demo folder $out (this user may not open it); nothing was deleted" >&2
    echo "run.sh: set LUMENIX_DEMO_DIR to a folder of your own, or give yourself the right to open this one" >&2
    exit 1
  fi
  out=$real_out
  entries=$(ls -A -- "$out" 2>/dev/null) || {
    echo "run.sh: cannot read the demo folder $out (this user may not list it); nothing was deleted" >&2
    exit 1
  }
  if [ -n "$entries" ] && [ "$(cat -- "$out/$marker" 2>/dev/null)" != "$marker_text" ]; then
    echo "run.sh: the demo folder $out holds files and no $marker (the mark a demo leaves in its folder);" \
      "the demo empties its folder first, so it refuses this one: nothing was deleted" >&2
    if may_offer_removal "$out"; then
      echo "run.sh: set LUMENIX_DEMO_DIR to a new or empty folder; or, if this is the folder of an earlier demo" \
        "and nothing in it is yours, delete it by hand first: rm -rf -- $(shell_quote "$out")" >&2
    else
      echo "run.sh: set LUMENIX_DEMO_DIR to a new or empty folder" >&2
    fi
    exit 1
  fi
fi
[ "${LUMENIX_SKIP_SETUP:-}" = 1 ] || bash "$root/scripts/setup.sh"
# The installer draws its texts with the faces fontconfig finds for these families (one of each
# row); without them its texts are blank, and the demo would seem to work. fc-list comes with
# Debian's fontconfig.
missing_faces=()
if ! command -v fc-list >/dev/null 2>&1; then
  missing_faces=("fc-list (Debian's fontconfig), which tells whether the installer's faces are there")
else
  for row in "DejaVu Sans:fonts-dejavu-core" "Liberation Sans:fonts-liberation2" \
    "Noto Sans CJK SC|WenQuanYi Micro Hei:fonts-noto-cjk or fonts-wqy-microhei"; do
    found=""
    IFS='|' read -ra families <<<"${row%%:*}"
    for family in "${families[@]}"; do ! fc-list -q "$family" 2>/dev/null || found=1; done
    [ -n "$found" ] || { faces=${row%%:*} && missing_faces+=("${faces//|/ or } (${row#*:})"); }
  done
fi
if [ ${#missing_faces[@]} -gt 0 ]; then
  missing_list=$(printf '%s; ' "${missing_faces[@]}")
  echo "run.sh: the installer's texts would be blank, as fontconfig finds no face for: ${missing_list%; }" >&2
  echo "run.sh: install those packages (bash $(shell_quote "$root/scripts/setup.sh") as root); if they are installed," \
    "see what fontconfig finds (fc-list); then run the demo again. Nothing was built, started or deleted" >&2
  exit 1
fi
# The demo installer's build makes the sample package and the loopback manifests it embeds.
LUMENIX_BUILD_TARGETS=${LUMENIX_BUILD_TARGETS:-LumenixSetupDemo lumenix_test_mirror lumenix_stats_endpoint} \
  bash "$root/scripts/build.sh"
build=${LUMENIX_BUILD_DIR:-$root/build}

# The package, its path on the mirrors and the fixed ports, as the build made them.
# shellcheck source=/dev/null
. "$build/generated/sample_product/demo.env"
installer="$build/tools/sample_product/LumenixSetupDemo"
mirror_tool="$build/tools/test_mirror/lumenix_test_mirror"
stats_tool="$build/tools/stats_endpoint/lumenix_stats_endpoint"
for tool in "$installer" "$mirror_tool" "$stats_tool" "$LUMENIX_DEMO_PACKAGE"; do
  [ -e "$tool" ] || { echo "run.sh: $tool is missing; did the build succeed?" >&2; exit 1; }
done

# A taken port stops the demo before anything of the previous run is deleted.
for port in $LUMENIX_DEMO_MIRROR_PORTS $LUMENIX_DEMO_BACKUP_PORT $LUMENIX_DEMO_STATS_PORT; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run.sh: port $port on 127.0.0.1 is taken; the demo needs ports $LUMENIX_DEMO_MIRROR_PORTS $LUMENIX_DEMO_BACKUP_PORT $LUMENIX_DEMO_STATS_PORT" >&2
    echo "run.sh: nothing was changed (the previous results in $out are still there)" >&2
    exit 1
  fi
done

# Emptied, not removed: the folder itself (and who owns it) stays.
mkdir -p -- "$out" 2>/dev/null || { echo "run.sh: cannot make the demo folder $out (this user may not write there)" >&2; exit 1; }
out=$(cd -P -- "$out" && pwd)
find "$out" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
echo "$marker_text" >"$out/$marker"
mkdir -p "$out/home" "$out/screenshots" "$out/servers" "$out/system-share" "$out/tmp"

pids=()
declare -A name_of=()
xvfb_pid=""
installer_pid=""
# stop PID...: asks each program to end, gives them a few seconds, then kills those still
# running: a server that does not stop (as one whose stop waits for the network) must not
# hold the demo for ever.
stop() {
  local pid tries=0 left=()
  [ $# -gt 0 ] || return 0
  kill "$@" 2>/dev/null || true
  while :; do
    left=()
    for pid; do ! kill -0 "$pid" 2>/dev/null || left+=("$pid"); done
    if [ ${#left[@]} -eq 0 ] || [ $tries -ge 50 ]; then break; fi
    sleep 0.1
    tries=$((tries + 1))
  done
  for pid in "${left[@]}"; do
    echo "run.sh: the ${name_of[$pid]:-program $pid} did not stop within 5 seconds of being asked; killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  for pid; do wait "$pid" 2>/dev/null || true; done
}
cleanup() {
  # The installer first (timeout hands the signal on to it, and kills it 10 seconds later
  # if need be), then the servers and the display.
  if [ -n "$installer_pid" ]; then
    kill "$installer_pid" 2>/dev/null || true
    wait "$installer_pid" 2>/dev/null || true
  fi
  stop "${pids[@]}" $xvfb_pid
}
# Interrupted (Ctrl-C): everything started is stopped; then it says what was left, by how far
# the demo had come.
stage=servers
# shellcheck disable=SC2317 # called from the trap
interrupted() {
  echo >&2
  case $stage in
    servers) echo "run.sh: interrupted while starting the servers: they were stopped; $out holds their logs only" >&2 ;;
    installer)
      echo "run.sh: interrupted while the installer ran: the installer and the servers were stopped" >&2
      echo "run.sh: left in $out (emptied by the next run), as far as the installer had come: the package in" \
        "home/Downloads (a download cut short removes its part), the installed files in $programs_dir, the log," \
        "the screenshots" >&2
      [ "$programs_dir" != /opt ] || echo "run.sh: what the installer wrote to /opt/Tarvex stays there" >&2 ;;
    *) echo "run.sh: interrupted after the installer had ended: its results are in $out" >&2 ;;
  esac
}
trap cleanup EXIT
trap 'trap - EXIT; cleanup; interrupted; exit 130' INT TERM

# start NAME LOGFILE READY_PATTERN READY_COUNT PORTS COMMAND...: starts a server in the
# background and waits until its log shows it listening; a server that ends first (a port
# taken) stops the demo with its own error. Each server (and the Xvfb below) runs in a session
# of its own, out of reach of the terminal's Ctrl-C: the script stops them once the installer
# has ended, which still needs them to close (its report, its display).
start() {
  local name=$1 log=$2 pattern=$3 count=$4 ports=$5
  shift 5
  # Made here, before the server starts: the background shell that opens them for the server
  # may not have run yet when the first look below reads the log.
  : >"$log"
  : >"$log.err"
  setsid "$@" >"$log" 2>"$log.err" &
  local pid=$! found
  pids+=("$pid")
  name_of[$pid]=$name
  for _ in $(seq 1 100); do
    found=$(grep -c -- "$pattern" "$log") || true
    if [ "${found:-0}" -ge "$count" ]; then
      echo "started $name on 127.0.0.1 port(s) $ports"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run.sh: the $name could not start on 127.0.0.1 port(s) $ports: is another program using them?" >&2
      sed 's/^/  /' "$log.err" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: the $name did not start listening within 10 seconds (see $log.err)" >&2
  exit 1
}

# Each mirror connection is slowed to this rate, so that the download lasts a few seconds
# and the downloading page's screenshot (taken past a third) shows its ring, speed and
# percentage.
mirror_throttle=(--throttle 102400)
i=0
for port in $LUMENIX_DEMO_MIRROR_PORTS; do
  i=$((i + 1))
  start "mirror $i" "$out/servers/mirror-$port.log" "^serving" 1 "$port" \
    "$mirror_tool" "${mirror_throttle[@]}" "$port" "$LUMENIX_DEMO_PACKAGE" "$LUMENIX_DEMO_PACKAGE_PATH"
done
start "backup mirror" "$out/servers/mirror-$LUMENIX_DEMO_BACKUP_PORT.log" "^serving" 1 "$LUMENIX_DEMO_BACKUP_PORT" \
  "$mirror_tool" "${mirror_throttle[@]}" "$LUMENIX_DEMO_BACKUP_PORT" "$LUMENIX_DEMO_PACKAGE" "$LUMENIX_DEMO_PACKAGE_PATH"
start "statistics endpoint" "$out/statistics.log" "^listening" 1 "$LUMENIX_DEMO_STATS_PORT" \
  "$stats_tool" --https --port "$LUMENIX_DEMO_STATS_PORT"

# The display: the user's when it answers (scripts/display.sh asks it), else an Xvfb of our
# own on a free number.
if display_answers; then
  echo "installer on display $DISPLAY"
else
  [ -z "$display_unanswered" ] || echo "$display_unanswered: the installer runs under Xvfb"
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$out/servers/xvfb.log" 2>&1 &
  xvfb_pid=$!
  name_of[$xvfb_pid]="Xvfb :$n"
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "run.sh: Xvfb :$n did not start" >&2; cat "$out/servers/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$n"
  echo "installer under Xvfb on $DISPLAY"
fi

# The installer's world: HOME and the XDG folders in the demo folder; the shared programs
# folder (used as root) too; no sudo identity to drop to.
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share"
export XDG_DATA_DIRS="$out/system-share:/usr/local/share:/usr/share"
export LUMENIX_SCREENSHOT_DIR="$out/screenshots" LUMENIX_DEMO_PAGES="$out/opened-pages.txt"
# Its temporary files (the unpack's copy of the payload among them) stay in the demo folder too.
export TMPDIR="$out/tmp"
unset SUDO_USER SUDO_UID SUDO_GID
run_installer=("$installer")
# As root the program folder is /opt: a private mount namespace puts the demo folder there.
if [ "$(id -u)" -eq 0 ]; then
  if unshare -m --propagation private true 2>/dev/null; then
    mkdir -p "$out/opt"
    # shellcheck disable=SC2016 # expanded by the inner shell
    run_installer=(unshare -m --propagation private sh -c 'mount --bind "$1" /opt && shift && exec "$@"' sh "$out/opt" "$installer")
    programs_dir="$out/opt"
    programs_place="$out/opt (seen by the installer as /opt)"
  else
    echo "run.sh: warning: running as root without a private mount namespace: the installer writes to /opt" >&2
    programs_dir=/opt
    programs_place="/opt"
  fi
else
  programs_dir="$HOME/.local/opt"
  programs_place="$programs_dir (a user's program folder: ~/.local/opt)"
fi
# The product's own folder below it (in the real /opt, only the product's files are listed).
product_dir="$programs_dir/Tarvex"

echo "running $installer (HOME=$HOME, at most ${timeout_seconds}s)"
echo "the installer shows its ready page and counts down 30 seconds; then the install starts by"
echo "itself, as it does for a user who presses nothing (no input is needed; the window closes"
echo "at the end and the installed program is started)"
status=0
stage=installer
timeout --kill-after=10 "$timeout_seconds" "${run_installer[@]}" >"$out/installer-output.log" 2>&1 &
installer_pid=$!
# The installer ends by itself after a success; after a failure it shows its failure page and
# waits for a press. That page is known by its screenshot, saved as it is shown: the demo then
# ends at once instead of waiting out the time limit.
failure_page() {
  find "$out/screenshots" -maxdepth 1 \( -name '*-download-failed.png' -o -name '*-install-failed.png' \) \
    -printf '%f\n' 2>/dev/null | head -n 1
}
failed_page=""
stopped_at_failure=""
while kill -0 "$installer_pid" 2>/dev/null; do
  failed_page=$(failure_page)
  if [ -n "$failed_page" ]; then
    kill "$installer_pid" 2>/dev/null || true
    stopped_at_failure="; the demo stopped it there"
    break
  fi
  sleep 0.2
done
wait "$installer_pid" || status=$?
# A failure page the installer closed by itself (a user on the display pressed it away).
[ -n "$failed_page" ] || failed_page=$(failure_page)
installer_pid=""
stage=ended
failure=""
case $failed_page in
  *-download-failed.png)
    echo "the installer showed its failure page: the download failed (screenshot $failed_page)$stopped_at_failure"
    failure="the download failed (the installer's failure page: $out/screenshots/$failed_page)" ;;
  *-install-failed.png)
    echo "the installer showed its failure page: the install failed (screenshot $failed_page)$stopped_at_failure"
    failure="the install failed (the installer's failure page: $out/screenshots/$failed_page)" ;;
  *)
    case $status in
      0) echo "the installer ended (exit code 0)" ;;
      124 | 137)
        echo "the installer was stopped after ${timeout_seconds}s"
        failure="the installer did not finish within ${timeout_seconds}s (LUMENIX_DEMO_TIMEOUT) and was stopped" ;;
      *)
        echo "the installer ended with exit code $status"
        failure="the installer ended with exit code $status" ;;
    esac ;;
esac
if [ -z "$failure" ] && [ -z "$(find "$product_dir" -type f -name 'Tarvex Lumenix.exe' 2>/dev/null)" ]; then
  failure="the installer ended without installing the program (no \"Tarvex Lumenix.exe\" in $product_dir)"
fi
cleanup
pids=()
xvfb_pid=""

# Where everything is.
list() {  # list LABEL FIND-ARGS...: the matches, or a note that there are none
  local label=$1 found
  shift
  found=$(find "$@" 2>/dev/null | sort || true)
  if [ -n "$found" ]; then
    echo "$label:"
    # shellcheck disable=SC2001 # every line, not only the first
    sed 's/^/  /' <<<"$found"
  else
    echo "$label: none yet"
  fi
}
# The installer's registry is a store of its own: a folder per key, a ".values" file per key
# with one "<type> :<name hex> :<data hex>" line per value, key folder names with "%", "/" and
# a leading "." escaped as %XX (platform/registry.cpp).
hex_text() {  # HEX: the bytes as text, NULs between strings shown as " | "
  printf '%b' "$(printf '%s' "$1" | sed 's/../\\x&/g; s/\\x00/ | /g')"
}
key_name() {  # PATH/.values below the store: the key as the installer names it
  local path=${1%/.values}
  printf '%b' "$(printf '%s' "${path//\//\\\\}" | sed 's/%\([0-9A-Fa-f][0-9A-Fa-f]\)/\\x\1/g')"
}
little_endian() {  # HEX of a little-endian number: its value
  local hex=$1 reversed=""
  while [ -n "$hex" ]; do reversed=${hex:0:2}$reversed; hex=${hex:2}; done
  echo $((16#${reversed:-0}))
}
print_values() {  # FILE: its values as "name = value" lines
  local type name data value
  while read -r type name data; do
    case $type in '' | '#'*) continue ;; esac
    name=${name#:} data=${data#:}
    case $type in
      1 | 2 | 7)  # strings (7: several, each ended by a NUL, then one more)
        while [ "${data: -2}" = 00 ]; do data=${data:0:${#data}-2}; done
        value=$(hex_text "$data")
        [ -n "$value" ] || value="(empty)" ;;
      4 | 11) value=$(little_endian "$data") ;;
      *) value="(type $type) $data" ;;
    esac
    echo "  $(hex_text "$name") = $value"
  done <"$1"
}

echo
echo "== Demo results in $out"
echo "package served by the mirrors: $LUMENIX_DEMO_PACKAGE"
list "package downloaded by the installer" "$HOME/Downloads" -type f
echo "program files folder: $programs_place"
list "installed files" "$product_dir" -type f -not -name invocations.log
list "runs of the installed program (argument vectors)" "$product_dir" -name invocations.log
list "shortcuts" "$HOME" "$out/system-share" -name '*.desktop'
registry=$XDG_DATA_HOME/registry
entries=$(find "$registry" -ipath '*/uninstall/*' -name .values 2>/dev/null | sort || true)
if [ -n "$entries" ]; then
  while IFS= read -r values; do
    echo "uninstall entry $(key_name "${values#"$registry"/}") (stored in $values):"
    print_values "$values"
  done <<<"$entries"
else
  echo "uninstall entry: none yet (the installer's registry store: $registry)"
fi
list "log" "$HOME" -name '*.log' -path '*Log*'
echo "recorded statistics: $out/statistics.log ($(grep -vc '^listening' "$out/statistics.log" || true) requests)"
if [ -s "$out/opened-pages.txt" ]; then
  echo "pages the installer asked to open: $out/opened-pages.txt"
  sed 's/^/  /' "$out/opened-pages.txt"
else
  echo "pages the installer asked to open: none yet ($out/opened-pages.txt)"
fi
list "screenshots" "$out/screenshots" -name '*.png'
if [ -n "$(find "$out/tmp" -mindepth 1 2>/dev/null)" ]; then
  list "left in the installer's temporary folder" "$out/tmp" -mindepth 1
else
  echo "the installer's temporary folder $out/tmp: empty (nothing left behind)"
fi
echo "server logs: $out/servers/"
echo "installer output: $out/installer-output.log"
if [ -n "$failure" ]; then
  echo "run.sh: the demo failed: $failure; see $out/installer-output.log and the log above" >&2
  exit 1
fi
echo "the demo succeeded"
