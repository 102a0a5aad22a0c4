#!/usr/bin/env bash
# Runs the X11 focus, hand-over, key, window-manager and shadow suites again and again beside busy loops that keep the
# processors loaded, as a loaded CI machine does: a test that fails only now and then (a race)
# shows here. Builds the two test programs (platform_tests, setup_tests) first; then each round
# runs every chosen suite once through ctest, and a line per suite says how many rounds ran and
# how many of its runs failed, naming the tests that did. Ends with 0 only when none failed.
#
#   bash scripts/stress-x11.sh [RUNS] [SUITE...]
#
# RUNS: rounds (default 100). SUITE: focus, modal-handover, dialog-handover, keys, window-manager,
# shadow
# (default: all).
# LUMENIX_STRESS_LOAD   busy loops beside the tests (default 4)
# LUMENIX_TEST_JOBS     tests of a round run side by side (default 2)
# LUMENIX_BUILD_DIR     the build folder (default: build/); LUMENIX_JOBS: build jobs
# The output of every failed run is kept in the build folder's stress-x11/. The busy loops end
# with the script, however it ends (Ctrl-C, an error, or killed: each also watches the script).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
runs=${1:-100}
shift || true
load=${LUMENIX_STRESS_LOAD:-4}
jobs=${LUMENIX_TEST_JOBS:-2}
for number in "$runs" "$load" "$jobs"; do
  [[ $number =~ ^[0-9]+$ ]] || { echo "stress-x11.sh: not a whole number: $number" >&2; exit 2; }
done

declare -A pattern=(
  [focus]='^(FocusX11Test|X11KeyboardFocusTest|WindowManagers/KeyboardPlaceX11Test|WindowManagers/CaptionFocusX11Test)\.'
  [modal-handover]='^WindowManagers/ModalHandOverX11Test\.'
  [dialog-handover]='^WindowManagers/KeyFocusHandOverX11Test\.'
  [keys]='^(KeyFocusX11Test|KeyboardLayoutsX11Test|InstallFlowX11Keys)\.'
  [window-manager]='^(WindowManagerX11Test|WindowManagers/SmallScreen|X11CaptionDragTest)'
  [shadow]='^CompositingManagers/ShadowX11Test\.'
)
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(focus modal-handover dialog-handover keys window-manager shadow)
for suite in "${suites[@]}"; do
  [ -n "${pattern[$suite]:-}" ] || { echo "stress-x11.sh: no suite $suite (focus, modal-handover, dialog-handover, keys, window-manager, shadow)" >&2; exit 2; }
done

LUMENIX_BUILD_TARGETS="platform_tests setup_tests" bash "$root/scripts/build.sh"
# shellcheck source=display.sh
. "$root/scripts/display.sh"
start_display

busy=()
running=""
# shellcheck disable=SC2317 # called from the trap
stop_busy() {
  local pid
  for pid in "${busy[@]}" $running; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}" $running; do wait "$pid" 2>/dev/null || true; done
  busy=()
  running=""
  stop_display
}
trap stop_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
script=$$
for _ in $(seq "$load"); do
  # Busy, and gone as soon as the script is, even when it could not stop it.
  (while kill -0 "$script" 2>/dev/null; do for ((i = 0; i < 100000; i++)); do :; done; done) &
  busy+=($!)
done

kept="$build/stress-x11"
rm -rf "$kept"
mkdir -p "$kept"
declare -A failures tests failed
for suite in "${suites[@]}"; do
  failures[$suite]=0
  # The listing names the fixtures' own steps (TempFolder.*) too.
  tests[$suite]=$(ctest --test-dir "$build" -N -R "${pattern[$suite]}" | grep -E 'Test +#' | grep -vc ' TempFolder\.' || true)
  failed[$suite]=""
done
cd "$build"
for round in $(seq "$runs"); do
  for suite in "${suites[@]}"; do
    log="$kept/$suite-$round.log"
    list=Testing/Temporary/LastTestsFailed.log
    rm -f "$list"
    # In the background, waited for: a signal ends the wait at once, and the script with it.
    ctest -R "${pattern[$suite]}" -j "$jobs" --output-on-failure >"$log" 2>&1 &
    running=$!
    result=0
    wait "$running" || result=$?
    running=""
    if [ "$result" -eq 0 ]; then
      rm -f "$log"
    elif [ -s "$list" ]; then
      # One line per failed test, "NUMBER:NAME" (TempFolder.check: a test left files behind).
      while IFS=: read -r _ name; do
        failures[$suite]=$((failures[$suite] + 1))
        failed[$suite]+=" ${name%% *}"
      done <"$list"
    else
      failures[$suite]=$((failures[$suite] + 1))
      failed[$suite]+=" ctest"
    fi
  done
  [ $((round % 10)) -ne 0 ] || echo "round $round of $runs" >&2
done

status=0
for suite in "${suites[@]}"; do
  line="$suite: $runs runs of each of its ${tests[$suite]} tests beside $load busy loops, ${failures[$suite]} failed"
  if [ "${failures[$suite]}" -gt 0 ]; then
    status=1
    line+=" ($(tr ' ' '\n' <<<"${failed[$suite]}" | sed '/^$/d' | sort | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}'))"
  fi
  echo "$line"
done
[ "$status" -eq 0 ] || echo "the failed runs' output is in $kept/"
exit "$status"
