# shellcheck shell=bash
# Sourced: checks the counts of parallel jobs a script was given in its environment.
#
# refuse_bad_job_counts SCRIPT VARIABLE...: when a VARIABLE is set (empty too) to anything but
# a whole number, at least 1, says so, naming it, and exits 1; else returns. Run it before
# anything is installed or built: cmake or ctest would otherwise refuse the count only after
# the packages and the configure step, with a page of usage, or take it for another.
refuse_bad_job_counts() {
  local script=$1 variable
  shift
  for variable; do
    [ -z "${!variable+set}" ] || refuse_bad_count "$script" "$variable" "${!variable}"
  done
}

# refuse_bad_count SCRIPT NAME VALUE: the same for a count given otherwise (an argument),
# NAME naming it in the message.
refuse_bad_count() {
  if [[ ! $3 =~ ^[0-9]+$ ]] || [[ $3 =~ ^0+$ ]]; then
    echo "$1: $2 must be a whole number, at least 1, not \"$3\"; nothing was done" >&2
    exit 1
  fi
}
