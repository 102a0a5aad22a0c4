# shellcheck shell=bash
# Sourced: checks the counts of parallel jobs a script was given in its environment.
#
# refuse_bad_job_counts SCRIPT VARIABLE...: when a VARIABLE is set (empty too) to anything but
# a whole number, at least 1, says so, naming it, and exits 1; else returns. Run it before
# anything is installed or built: cmake or ctest would otherwise refuse the count only after
# the packages and the configure step, with a page of usage, or take it for another.
refuse_bad_job_counts() {
  local script=$1 variable value
  shift
  for variable; do
    [ -n "${!variable+set}" ] || continue
    value=${!variable}
    if [[ ! $value =~ ^[0-9]+$ ]] || [[ $value =~ ^0+$ ]]; then
      echo "$script: $variable must be a whole number, at least 1, not \"$value\"; nothing was done" >&2
      exit 1
    fi
  done
}
