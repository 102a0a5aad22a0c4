#!/usr/bin/env bash
# Runs the X11 focus, hand-over, key, window-manager and shadow suites again and again beside busy loops that keep the
# processors loaded, as a loaded CI machine does: a test that fails only now and then (a race)
# shows here. Builds the two test programs (platform_tests, setup_tests) first; then each round
# runs every chosen suite once through ctest, and a line per suite says how many rounds ran and
# how many of its runs failed, naming the tests that did. Ends with 0 only when none failed.
#
#   bash scripts/stress-x11.sh [-j] [RUNS] [SUITE...]
#
# -j: the chosen suites run side by side, their tests in one CTest run per round (one run at a
# time: each run empties the tests' temporary folder first).
# RUNS: rounds, a whole number, at least 1 (default 100). SUITE: focus, modal-handover,
# dialog-handover, keys, window-manager, shadow (default: all).
# LUMENIX_STRESS_LOAD   busy loops beside the tests (default: twice the processor count)
# LUMENIX_TEST_JOBS     tests of a round run side by side (default 2; with -j, 2 per suite)
# LUMENIX_BUILD_DIR     the build folder (default: build/); LUMENIX_JOBS: build jobs
# The counts are whole numbers, at least 1, checked before anything is built. One run of the
# tests at a time in a build folder (scripts/tests_lock.sh): beside another, it says which and
# stops. The output of every failed run is kept in the build folder's stress-x11/. The busy
# loops and the Xvfb it starts end with the script, however it ends (Ctrl-C, an error, or
# killed: each also watches the script).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
suite_names="focus, modal-handover, dialog-handover, keys, window-manager, shadow"
usage() {
  echo "usage: bash scripts/stress-x11.sh [-j] [RUNS] [SUITE...]"
  echo "Runs the X11 focus, hand-over, key, window-manager and shadow suites RUNS times (default 100) beside busy loops,"
  echo "then says per suite how many runs failed and which tests. -j: the suites side by side."
  echo "SUITE: $suite_names (default: all)."
  echo "LUMENIX_STRESS_LOAD: busy loops (default: twice the processors); LUMENIX_TEST_JOBS: tests side by side"
  echo "(default 2, with -j 2 per suite); LUMENIX_BUILD_DIR: the build folder (default build/); LUMENIX_JOBS: build jobs."
}
side_by_side=""
arguments=()
for argument; do
  case $argument in
    -h | --help) usage; exit 0 ;;
    -j) side_by_side=1 ;;
    -*) echo "stress-x11.sh: unknown option $argument" >&2; usage >&2; exit 2 ;;
    *) arguments+=("$argument") ;;
  esac
done
set -- "${arguments[@]}"
runs=100
if [ $# -gt 0 ]; then runs=$1; shift; fi

declare -A pattern=(
  [focus]='^(FocusX11Test|X11KeyboardFocusTest|WindowManagers/KeyboardPlaceX11Test|WindowManagers/KeyboardPlaceLateClickX11Test|WindowManagers/CaptionFocusX11Test)\.'
  [modal-handover]='^WindowManagers/ModalHandOverX11Test\.'
  [dialog-handover]='^WindowManagers/KeyFocusHandOverX11Test\.'
  [keys]='^(KeyFocusX11Test|KeyboardLayoutsX11Test|InstallFlowX11Keys)\.'
  [window-manager]='^(WindowManagerX11Test|WindowManagers/SmallScreen|WindowManagers/FixedSizeUnderManager|X11CaptionDragTest|ServerPlaceX11Test)'
  [shadow]='^CompositingManagers/ShadowX11Test\.'
)
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(focus modal-handover dialog-handover keys window-manager shadow)
for suite in "${suites[@]}"; do
  [ -n "${pattern[$suite]:-}" ] || { echo "stress-x11.sh: no suite $suite ($suite_names)" >&2; usage >&2; exit 2; }
done
# shellcheck source=job_counts.sh
. "$root/scripts/job_counts.sh"
refuse_bad_count stress-x11.sh RUNS "$runs"
refuse_bad_job_counts stress-x11.sh LUMENIX_STRESS_LOAD LUMENIX_TEST_JOBS LUMENIX_JOBS
runs=$((10#$runs))
load=$((10#${LUMENIX_STRESS_LOAD:-$((2 * $(nproc)))}))
if [ -n "$side_by_side" ]; then jobs=${LUMENIX_TEST_JOBS:-$((2 * ${#suites[@]}))}; else jobs=${LUMENIX_TEST_JOBS:-2}; fi
# shellcheck source=tests_lock.sh
. "$root/scripts/tests_lock.sh"
hold_tests_lock stress-x11.sh "$build"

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
# run_round LOG PATTERN SUITE...: one CTest run of the tests PATTERN names; each failed test
# counts for the SUITE whose pattern names it, a failure of the run itself (TempFolder.check:
# a test left files behind; or CTest) for every SUITE.
run_round() {
  local log=$1 regex=$2 list=Testing/Temporary/LastTestsFailed.log result=0 name suite counted
  shift 2
  rm -f "$list"
  # In the background, waited for: a signal ends the wait at once, and the script with it.
  ctest -R "$regex" -j "$jobs" --output-on-failure >"$log" 2>&1 &
  running=$!
  wait "$running" || result=$?
  running=""
  [ "$result" -ne 0 ] || { rm -f "$log"; return 0; }
  # One line per failed test, "NUMBER:NAME".
  { [ ! -s "$list" ] || cut -d: -f2- "$list"; [ -s "$list" ] || echo ctest; } | while read -r name _; do
    counted=""
    for suite; do
      if [[ $name =~ ${pattern[$suite]} ]]; then echo "$suite $name"; counted=1; fi
    done
    [ -n "$counted" ] || for suite; do echo "$suite $name"; done
  done >"$log.failed"
  while read -r suite name; do
    failures[$suite]=$((failures[$suite] + 1))
    failed[$suite]+=" $name"
  done <"$log.failed"
  rm -f "$log.failed"
}
union=""
for suite in "${suites[@]}"; do union+="${union:+|}(${pattern[$suite]})"; done
for round in $(seq "$runs"); do
  if [ -n "$side_by_side" ]; then
    run_round "$kept/side-by-side-$round.log" "$union" "${suites[@]}"
  else
    for suite in "${suites[@]}"; do run_round "$kept/$suite-$round.log" "${pattern[$suite]}" "$suite"; done
  fi
  [ $((round % 10)) -ne 0 ] || echo "round $round of $runs" >&2
done

status=0
for suite in "${suites[@]}"; do
  line="$suite: $runs runs of each of its ${tests[$suite]} tests beside $load busy loops${side_by_side:+ (the suites side by side)}, ${failures[$suite]} failed"
  if [ "${failures[$suite]}" -gt 0 ]; then
    status=1
    line+=" ($(tr ' ' '\n' <<<"${failed[$suite]}" | sed '/^$/d' | sort | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}'))"
  fi
  echo "$line"
done
[ "$status" -eq 0 ] || echo "the failed runs' output is in $kept/"
exit "$status"
