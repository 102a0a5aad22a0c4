# shellcheck shell=bash
# Sourced: keeps root from building in a tree that another user owns. What root builds or
# writes there (build/, the demo folder, the files the installer writes) would belong to root,
# and that user's next runs could neither change nor delete it. Root's one step in such a
# clone is scripts/setup.sh (the Debian packages); everything else runs as the tree's owner.
#
# refuse_root_in_users_tree SCRIPT FOLDER...: as root, when a FOLDER (or, for one that does
# not exist yet, the nearest folder above it that does) belongs to another user, says so and
# exits 1; else returns. Run it before anything is installed, built, deleted or started.
# shellcheck source=shell_quote.sh
. "$(dirname "${BASH_SOURCE[0]}")/shell_quote.sh"
refuse_root_in_users_tree() {
  local script=$1 folder place owner name setup
  shift
  [ "$(id -u)" -eq 0 ] || return 0
  for folder; do
    place=$folder
    while [ ! -e "$place" ] && [ "$place" != / ] && [ "$place" != . ]; do place=$(dirname -- "$place"); done
    owner=$(stat -c %u -- "$place" 2>/dev/null) || continue
    [ "$owner" -ne 0 ] || continue
    name=$(stat -c %U -- "$place")
    [ "$name" != UNKNOWN ] || name="uid $owner"
    setup="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/setup.sh"
    echo "$script: run as root, but $place belongs to $name: what this run built and wrote would belong" \
      "to root, and later runs as $name could neither change nor delete it; nothing was done" >&2
    echo "$script: root is needed only for the Debian packages: run \"bash $(shell_quote "$setup")\" as root," \
      "then $script as $name (it needs root no more)" >&2
    exit 1
  done
}
