#!/usr/bin/env bash
# The download benchmark, one command:  bench/download/run.sh [SIZE_MIB]  (default 1024)
# A file on five loopback nginx mirrors, fetched by this engine, by aria2c (which verifies the
# MD5 too) and by curl, in three settings: every connection capped at 50 MB/s, uncapped, and
# capped with one mirror throttled to 1 MB/s. Every tool runs three times per setting, the
# tools taking turns (LUMENIX_BENCH_RUNS changes the count); prints each run and the medians of
# wall time, CPU time and peak memory, and the ratios of the medians against aria2c. Not a
# test: nothing is asserted.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LUMENIX_BUILD_DIR:-$root/build}
size_mib=${1:-1024}
cap=${LUMENIX_BENCH_CAP:-50m}
slow=${LUMENIX_BENCH_SLOW:-1m}
runs=${LUMENIX_BENCH_RUNS:-3}
case "$size_mib$runs" in
  *[!0-9]*) echo "usage: $0 [SIZE_MIB]   (a whole number; LUMENIX_BENCH_RUNS: runs per tool and setting, default 3)" >&2; exit 2 ;;
esac
tool=$build/bench/download/lumenix_download_bench
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

for need in "$nginx_bin" aria2c curl /usr/bin/time md5sum; do
  command -v "$need" >/dev/null 2>&1 || { echo "missing: $need (run scripts/setup.sh)" >&2; exit 2; }
done
if [ ! -x "$tool" ]; then
  LUMENIX_BUILD_DIR=$build LUMENIX_BUILD_TARGETS=lumenix_download_bench bash "$root/scripts/build.sh" >/dev/null
fi

work=$(mktemp -d /tmp/lumenix-dlbench-XXXXXX)
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/download" "$work/out" "$work/nginx"
echo "making a ${size_mib} MiB file..."
head -c "$((size_mib * 1048576))" /dev/urandom > "$work/www/download/bench.bin"
printf '1\n' > "$work/www/flag.php"
md5=$(md5sum "$work/www/download/bench.bin" | cut -d' ' -f1)

read -r -a ports <<< "$(python3 - <<'PY'
import socket
socks = []
for _ in range(5):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)"
urls=()
for p in "${ports[@]}"; do urls+=("http://127.0.0.1:$p/download/bench.bin"); done

# start_nginx RATE_OF_FIRST_MIRROR RATE_OF_THE_OTHERS ("" = no limit)
start_nginx() {
  local conf=$work/nginx/nginx.conf
  {
    echo "daemon off; master_process off; worker_processes 1; pid $work/nginx/nginx.pid;"
    echo "error_log $work/nginx/error.log; events { worker_connections 1024; }"
    echo "http { access_log off; sendfile on; default_type application/octet-stream;"
    echo "  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;"
    echo "  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;"
    local i=0
    for p in "${ports[@]}"; do
      local rate=$2
      [ $i -eq 0 ] && rate=$1
      echo "  server { listen 127.0.0.1:$p; root $work/www; ${rate:+limit_rate $rate;} }"
      i=$((i + 1))
    done
    echo "}"
  } > "$conf"
  "$nginx_bin" -p "$work/nginx" -c "$conf" &
  nginx_pid=$!
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:${ports[4]}/flag.php" && return 0
    sleep 0.05
  done
  echo "nginx did not start" >&2
  exit 1
}
stop_nginx() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

"$tool" manifest "$work/www/download/bench.bin" "${urls[@]}" > "$work/manifest.xml"

declare -A wall cpu mem walls cpus mems
# measure NAME OUTPUT COMMAND...: one run; its figures are added to NAME's lists
measure() {
  local name=$1 out=$2
  shift 2
  rm -f "$out"
  sync
  if ! /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/run.log" 2>&1; then
    echo "    $name: FAILED"; tail -3 "$work/run.log"; return
  fi
  local got c
  got=$(md5sum "$out" | cut -d' ' -f1)
  read -r e u s m < "$work/time.txt"
  c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
  walls[$name]+=" $e" cpus[$name]+=" $c" mems[$name]+=" $m"
  printf "    %-8s wall %7.2f s   cpu %7.2f s   peak %8d KiB   %s\n" "$name" "$e" "$c" "$m" \
    "$([ "$got" = "$md5" ] && echo md5-ok || echo MD5-MISMATCH)"
  rm -f "$out"
}

median() {  # the median of the numbers given
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

scenario() {
  local title=$1 first=$2 others=$3 name round
  echo "== $title"
  start_nginx "$first" "$others"
  for name in lumenix aria2c curl; do walls[$name]="" cpus[$name]="" mems[$name]=""; done
  for round in $(seq "$runs"); do
    echo "  run $round of $runs"
    measure lumenix "$work/out/l.bin" "$tool" get "$work/manifest.xml" "$work/out/l.bin"
    measure aria2c "$work/out/a.bin" aria2c -q -x10 -s10 -k1M --checksum=md5="$md5" --file-allocation=none \
      --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o a.bin "${urls[@]}"
    measure curl "$work/out/c.bin" curl -s -o "$work/out/c.bin" "${urls[1]}"
  done
  stop_nginx
  echo "  median of $runs runs"
  for name in lumenix aria2c curl; do
    # shellcheck disable=SC2086 # the lists are words
    wall[$name]=$(median ${walls[$name]}) cpu[$name]=$(median ${cpus[$name]}) mem[$name]=$(median ${mems[$name]})
    printf "    %-8s wall %7.2f s   cpu %7.2f s   peak %8.0f KiB   (%d of %d runs)\n" "$name" "${wall[$name]}" \
      "${cpu[$name]}" "${mem[$name]}" "$(wc -w <<<"${walls[$name]}")" "$runs"
  done
  awk -v lw="${wall[lumenix]:-0}" -v aw="${wall[aria2c]:-0}" -v lc="${cpu[lumenix]:-0}" -v ac="${cpu[aria2c]:-0}" \
      -v lm="${mem[lumenix]:-0}" -v am="${mem[aria2c]:-0}" 'BEGIN {
    if (aw > 0 && ac > 0 && am > 0)
      printf "  lumenix / aria2c (medians): wall %.2f  cpu %.2f  peak memory %.2f\n", lw / aw, lc / ac, lm / am }'
  eval "wall_$4=${wall[lumenix]:-0}"
}

echo "file: ${size_mib} MiB, mirrors: ${ports[*]}, each tool $runs times per setting (medians below each)"
scenario "capped: every connection at $cap" "$cap" "$cap" capped
scenario "uncapped" "" "" uncapped
scenario "one mirror throttled to $slow, the others at $cap" "$slow" "$cap" throttled
awk -v c="$wall_capped" -v t="$wall_throttled" 'BEGIN {
  if (c > 0) printf "lumenix throttled / capped wall time (medians): %.2f\n", t / c }'
