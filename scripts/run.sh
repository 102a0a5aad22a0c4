#!/usr/bin/env bash
# The demo: sets up the machine, builds, starts five loopback mirrors and the backup mirror
# serving the sample package and the loopback statistics endpoint, then runs the demo
# installer (LumenixSetupDemo) with HOME in a demo folder, on the display when there is one,
# else under Xvfb. Every server it started is stopped at the end; then it prints where the
# package, the installed files, the shortcuts, the registry entry, the log, the recorded
# statistics, the pages the installer asked to open and the screenshots are.
#
# LUMENIX_DEMO_DIR   the demo folder (default: demo-out/ in the source tree; emptied first)
# LUMENIX_DEMO_TIMEOUT  seconds the installer may run before it is stopped (default 600)
# LUMENIX_SKIP_SETUP=1  skips the Debian package check (scripts/setup.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${LUMENIX_SKIP_SETUP:-}" = 1 ] || bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${LUMENIX_BUILD_DIR:-$root/build}
out=${LUMENIX_DEMO_DIR:-$root/demo-out}
timeout_seconds=${LUMENIX_DEMO_TIMEOUT:-600}

# The package, its path on the mirrors and the fixed ports, as the build made them.
# shellcheck source=/dev/null
. "$build/generated/sample_product/demo.env"
installer="$build/tools/sample_product/LumenixSetupDemo"
mirror_tool="$build/tools/test_mirror/lumenix_test_mirror"
stats_tool="$build/tools/stats_endpoint/lumenix_stats_endpoint"
for tool in "$installer" "$mirror_tool" "$stats_tool" "$LUMENIX_DEMO_PACKAGE"; do
  [ -e "$tool" ] || { echo "run.sh: $tool is missing; did the build succeed?" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/home" "$out/screenshots" "$out/servers" "$out/opt" "$out/system-share"
out=$(cd "$out" && pwd)

pids=()
xvfb_pid=""
installer_pid=""
cleanup() {
  local pid
  # The installer first (timeout hands the signal on to it), then the servers and the display.
  if [ -n "$installer_pid" ]; then
    kill "$installer_pid" 2>/dev/null || true
    wait "$installer_pid" 2>/dev/null || true
  fi
  for pid in "${pids[@]}" $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}" $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start NAME LOGFILE READY_PATTERN READY_COUNT PORTS COMMAND...: starts a server in the
# background and waits until its log shows it listening; a server that ends first (a port
# taken) stops the demo with its own error.
start() {
  local name=$1 log=$2 pattern=$3 count=$4 ports=$5
  shift 5
  "$@" >"$log" 2>"$log.err" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 1 100); do
    if [ "$(grep -c "$pattern" "$log" 2>/dev/null || true)" -ge "$count" ]; then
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

for port in $LUMENIX_DEMO_MIRROR_PORTS $LUMENIX_DEMO_BACKUP_PORT $LUMENIX_DEMO_STATS_PORT; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run.sh: port $port on 127.0.0.1 is taken; the demo needs ports $LUMENIX_DEMO_MIRROR_PORTS $LUMENIX_DEMO_BACKUP_PORT $LUMENIX_DEMO_STATS_PORT" >&2
    exit 1
  fi
done
i=0
for port in $LUMENIX_DEMO_MIRROR_PORTS; do
  i=$((i + 1))
  start "mirror $i" "$out/servers/mirror-$port.log" "^serving" 1 "$port" \
    "$mirror_tool" "$port" "$LUMENIX_DEMO_PACKAGE" "$LUMENIX_DEMO_PACKAGE_PATH"
done
start "backup mirror" "$out/servers/mirror-$LUMENIX_DEMO_BACKUP_PORT.log" "^serving" 1 "$LUMENIX_DEMO_BACKUP_PORT" \
  "$mirror_tool" "$LUMENIX_DEMO_BACKUP_PORT" "$LUMENIX_DEMO_PACKAGE" "$LUMENIX_DEMO_PACKAGE_PATH"
start "statistics endpoint" "$out/statistics.log" "^listening" 1 "$LUMENIX_DEMO_STATS_PORT" \
  "$stats_tool" --https --port "$LUMENIX_DEMO_STATS_PORT"

# The display: the user's when it answers, else an Xvfb of our own on a free number.
display_ok() { [ -n "${DISPLAY:-}" ] && { ! command -v xdpyinfo >/dev/null || xdpyinfo >/dev/null 2>&1; }; }
if display_ok; then
  echo "installer on display $DISPLAY"
else
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$out/servers/xvfb.log" 2>&1 &
  xvfb_pid=$!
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
unset SUDO_USER SUDO_UID SUDO_GID
run_installer=("$installer")
# As root the program folder is /opt: a private mount namespace puts the demo folder there.
if [ "$(id -u)" -eq 0 ]; then
  if unshare -m --propagation private true 2>/dev/null; then
    run_installer=(unshare -m --propagation private sh -c 'mount --bind "$1" /opt && shift && exec "$@"' sh "$out/opt" "$installer")
    programs_place="$out/opt (seen by the installer as /opt)"
  else
    echo "run.sh: warning: running as root without a private mount namespace: the installer writes to /opt" >&2
    programs_place="/opt"
  fi
else
  programs_place="$HOME/.local/opt"
fi

echo "running $installer (HOME=$HOME, at most ${timeout_seconds}s)"
status=0
timeout --kill-after=10 "$timeout_seconds" "${run_installer[@]}" >"$out/installer-output.log" 2>&1 &
installer_pid=$!
wait "$installer_pid" || status=$?
installer_pid=""
case $status in
  0) echo "the installer ended (exit code 0)" ;;
  124 | 137) echo "the installer was stopped after ${timeout_seconds}s" ;;
  *) echo "the installer ended with exit code $status" ;;
esac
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
    echo "$found" | sed 's/^/  /'
  else
    echo "$label: none yet"
  fi
}
echo
echo "== Demo results in $out"
echo "package served by the mirrors: $LUMENIX_DEMO_PACKAGE"
list "package downloaded by the installer" "$HOME/Downloads" -type f
installed=$(find "$out/opt" "$HOME/.local/opt" /opt/Tarvex -maxdepth 0 -type d 2>/dev/null | head -n 1 || true)
echo "program files folder: $programs_place"
if [ -n "$installed" ]; then list "installed files" "$installed" -type f; else echo "installed files: none yet"; fi
list "runs of the installed program (argument vectors)" "$out/opt" "$HOME/.local/opt" -name invocations.log
list "shortcuts" "$HOME" "$out/system-share" -name '*.desktop'
list "registry entry (Uninstall)" "$XDG_DATA_HOME/registry" -ipath '*uninstall*'
list "log" "$HOME" -name '*.log' -path '*Log*'
echo "recorded statistics: $out/statistics.log ($(grep -vc '^listening' "$out/statistics.log" || true) requests)"
if [ -s "$out/opened-pages.txt" ]; then
  echo "pages the installer asked to open: $out/opened-pages.txt"
  sed 's/^/  /' "$out/opened-pages.txt"
else
  echo "pages the installer asked to open: none yet ($out/opened-pages.txt)"
fi
list "screenshots" "$out/screenshots" -name '*.png'
echo "server logs: $out/servers/"
echo "installer output: $out/installer-output.log"
exit 0
