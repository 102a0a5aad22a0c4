# shellcheck shell=bash
# Sourced: one run of the tests at a time in a build folder. The tests of a build folder share
# its temporary folder ("test tmp-Ü"), which CTest empties when a run starts: a second run
# beside the first would empty it under the first's tests, which then fail without a word why.
#
# hold_tests_lock SCRIPT FOLDER: locks FOLDER/tests.lock (flock) for as long as this script
# runs; what it starts keeps the lock too, so a test that outlives it still holds the folder.
# When another run holds it, says which (its pid and command) and exits 1. Run it after the
# settings are checked and before anything is installed, built or started.
hold_tests_lock() {
  local script=$1 folder=$2 lock holder pid
  lock=$folder/tests.lock
  mkdir -p -- "$folder"
  # Opened without truncating: until the lock is ours, the file names the run that holds it.
  exec {tests_lock_fd}<>"$lock"
  if ! flock -n "$tests_lock_fd"; then
    holder=$(head -n 1 -- "$lock" 2>/dev/null || true)
    pid=${holder#pid }
    pid=${pid%%:*}
    if [ -n "$holder" ] && [[ $pid =~ ^[0-9]+$ ]] && ! kill -0 "$pid" 2>/dev/null; then
      holder+=" (it has ended; programs it started still run)"
    fi
    echo "$script: another run of the tests uses $folder: ${holder:-a run that did not say which}" >&2
    echo "$script: both would share its tests' temporary folder, and each run empties it first; nothing was" \
      "done: wait until that run ends, or give this one a build folder of its own (LUMENIX_BUILD_DIR)" >&2
    exit 1
  fi
  local command
  command=$(tr '\0' ' ' </proc/$$/cmdline)
  printf 'pid %s: %s\n' "$$" "${command% }" >"$lock"
}
