# shellcheck shell=bash
# Sourced by a script that takes no arguments, once its usage function is defined:
#   refuse_arguments SCRIPT "$@"
# -h or --help prints the usage and exits 0; any other argument is refused with the usage, exit 2,
# before anything runs.
refuse_arguments() {
  local script=$1
  shift
  [ $# -eq 0 ] && return 0
  case $1 in
    -h | --help) usage; exit 0 ;;
    *) echo "$script: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
  esac
}
