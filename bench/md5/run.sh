#!/usr/bin/env bash
# MD5 of one file against md5sum and OpenSSL:  bench/md5/run.sh [SIZE_MIB] [ROUNDS]  (1024, 5)
# Makes a random file under /tmp, reads it once into the page cache, then hashes it ROUNDS
# times, the three tools taking turns: md5_file (our digest, read the way the download's hash
# check reads: 1 MiB positional reads), md5sum and `openssl dgst -md5`. Keeps each tool's best
# wall time and best CPU time (user + system) and prints throughputs and our ratios. On a
# busy machine the CPU time is the fairer figure. Not a test: nothing is asserted.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
size_mib=${1:-1024}
rounds=${2:-5}
tool=$build/bench/md5/md5_file
for need in md5sum openssl /usr/bin/time; do
  command -v "$need" >/dev/null 2>&1 || { echo "missing: $need (scripts/setup.sh installs it)" >&2; exit 2; }
done
[ -x "$tool" ] || LUMENIX_BUILD_DIR=$build LUMENIX_BUILD_TARGETS=md5_file bash "$root/scripts/build.sh" >/dev/null

work=$(mktemp -d /tmp/lumenix-md5bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
file=$work/data.bin
echo "making a ${size_mib} MiB file in $work..."
head -c "$((size_mib * 1048576))" /dev/urandom > "$file"
cat "$file" > /dev/null

declare -A best_wall best_cpu digest
names=(lumenix md5sum openssl)
run() {  # run NAME COMMAND...
  local name=$1 out wall cpu
  shift
  out=$( { /usr/bin/time -f "TIME %e %U %S" "$@" 2>&1 >"$work/$name.out"; } )
  read -r wall cpu <<< "$(echo "$out" | awk '/^TIME/ {print $2, $3 + $4}')"
  digest[$name]=$(grep -oiE '[0-9a-f]{32}' "$work/$name.out" | head -n 1 | tr 'A-F' 'a-f')
  if [ -z "${best_wall[$name]:-}" ] || awk "BEGIN{exit !($wall < ${best_wall[$name]})}"; then best_wall[$name]=$wall; fi
  if [ -z "${best_cpu[$name]:-}" ] || awk "BEGIN{exit !($cpu < ${best_cpu[$name]})}"; then best_cpu[$name]=$cpu; fi
}
for ((r = 1; r <= rounds; r++)); do
  run lumenix "$tool" "$file"
  run md5sum md5sum "$file"
  run openssl openssl dgst -md5 "$file"
done

for n in "${names[@]}"; do
  [ "${digest[$n]}" = "${digest[md5sum]}" ] || { echo "digest of $n differs: ${digest[$n]} vs ${digest[md5sum]}" >&2; exit 1; }
done
echo "file ${size_mib} MiB, ${rounds} rounds, digest ${digest[md5sum]} (all three agree)"
printf '%-9s %10s %10s %14s %14s\n' tool "wall s" "CPU s" "MiB/s (wall)" "MiB/s (CPU)"
for n in "${names[@]}"; do
  awk -v n="$n" -v w="${best_wall[$n]}" -v c="${best_cpu[$n]}" -v s="$size_mib" \
    'BEGIN { printf "%-9s %10.2f %10.2f %14.0f %14.0f\n", n, w, c, (w > 0 ? s / w : 0), (c > 0 ? s / c : 0) }'
done
awk -v lw="${best_wall[lumenix]}" -v lc="${best_cpu[lumenix]}" -v mw="${best_wall[md5sum]}" -v mc="${best_cpu[md5sum]}" \
    -v ow="${best_wall[openssl]}" -v oc="${best_cpu[openssl]}" \
  'BEGIN { printf "lumenix / md5sum throughput: wall %.2f, CPU %.2f\nlumenix / openssl throughput: wall %.2f, CPU %.2f\n", mw / lw, mc / lc, ow / lw, oc / lc }'
