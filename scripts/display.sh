# shellcheck shell=bash
# Sourced: gives the X11 tests a display. display_answers asks whether the one DISPLAY names
# answers; start_display keeps that one, else starts an Xvfb on a free number and exports
# DISPLAY; stop_display (also run on exit) stops it again.
xvfb_pid=""
display_unanswered=""

# display_answers: whether the display DISPLAY names answers (xdpyinfo, from x11-utils, asks
# it; a display that does not answer in 10 s does not). When it does not, display_unanswered
# says why ("display :99 does not answer"; empty when DISPLAY is unset or empty).
display_answers() {
  display_unanswered=""
  [ -n "${DISPLAY:-}" ] || return 1
  if ! command -v xdpyinfo >/dev/null 2>&1; then
    display_unanswered="xdpyinfo (Debian's x11-utils; scripts/setup.sh installs it) is missing, so whether display"
    display_unanswered+=" $DISPLAY answers is unknown"
    return 1
  fi
  timeout 10 xdpyinfo >/dev/null 2>&1 && return 0
  display_unanswered="display $DISPLAY does not answer"
  return 1
}

stop_display() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}

# start_display: keeps a display that answers; else starts an Xvfb, which takes the first
# display number no server holds (the tests' own servers hold theirs without files in /tmp),
# and says so when DISPLAY had named another. Without Xvfb, or when it does not start, it says
# so and leaves DISPLAY: the tests that need a display then skip (and fail under CI).
start_display() {
  display_answers && return 0
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "${display_unanswered:-DISPLAY is not set}, and Xvfb (Debian's xvfb; scripts/setup.sh installs it)" \
      "is missing: the tests that need a display are skipped" >&2
    return 0
  fi
  local named number=""
  named=$(mktemp)
  # It ends with the script however the script ends: stop_display runs on exit, and a script
  # killed outright (SIGKILL) runs nothing, so the kernel sends Xvfb SIGTERM then (setpriv's
  # parent-death signal, kept across its exec of Xvfb).
  # -noreset: by default the server starts itself over each time its last client goes, and a
  # test that connects meanwhile waits for that (seconds on a loaded machine, past the window
  # layer's 10 s now and then); tests come and go on it all the time.
  local ends_with_script=()
  ! command -v setpriv >/dev/null 2>&1 || ends_with_script=(setpriv --pdeathsig TERM)
  "${ends_with_script[@]}" Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$named" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap stop_display EXIT
  # It writes its number once it takes connections; one that ends first, or has named none in
  # 30 s, did not start.
  for _ in $(seq 300); do
    number=$(cat -- "$named")
    [ -z "$number" ] || break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f -- "$named"
  if [ -n "$number" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    [ -z "$display_unanswered" ] || echo "$display_unanswered: the tests run under Xvfb :$number"
    export DISPLAY=":$number"
    return 0
  fi
  stop_display
  echo "${display_unanswered:-DISPLAY is not set}, and Xvfb did not start: the tests that need a display are skipped" >&2
}
