# shellcheck shell=bash
# Sourced: shell_quote WORD prints WORD as one word to paste into a shell. A word of only
# plain characters stays as it is; any other goes in single quotes, each ' in it as '\'' : the
# path stays readable in every locale (printf %q writes $'\303\221' for Ñ under LC_ALL=C).
shell_quote() {
  case $1 in
    '' | *[!abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:@%+,=-]*)
      printf "'%s'" "${1//\'/\'\\\'\'}" ;;
    *) printf '%s' "$1" ;;
  esac
}
