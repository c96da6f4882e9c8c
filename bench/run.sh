#!/usr/bin/env bash
# Torvane against the proxies people would pick instead, side by side on loopback, in one run.
# Prints one Markdown table and keeps it under bench/results/. Not part of CI.
# usage: bench/run.sh [runs per figure, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-3}
bash scripts/install-deps.sh
bash bench/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target torvane >/dev/null
TORVANE=$PWD/build/torvane/torvane

W=$(mktemp -d /tmp/tvn-bench.XXXXXX)
chmod 755 "$W"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$W/nginx.pid" ] && kill "$(cat "$W/nginx.pid")" 2>/dev/null || true
  sleep 0.5
  rm -rf "$W"
}
trap cleanup EXIT

wait_port() {
  for _ in $(seq 1 200); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.05; done
  echo "port $1 never opened" >&2
  return 1
}

# Origin: nginx with a 1 KB and a 10 MB object.
mkdir -p "$W/www"
head -c 1024 /dev/urandom > "$W/www/1k.bin"
head -c $((10 * 1024 * 1024)) /dev/urandom > "$W/www/10m.bin"
cat > "$W/nginx.conf" <<CONF
worker_processes 1;
pid $W/nginx.pid;
error_log $W/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_timeout 0;
  server { listen 127.0.0.1:18080 backlog=4096; root $W/www; }
}
CONF
nginx -p "$W" -c "$W/nginx.conf"
wait_port 18080

# Torvane rows: default (site copy on), normal cache mode, block list of 10,000 lines + privacy.
start_torvane() {  # name port ini
  mkdir -p "$W/$1"
  printf '%b' "$3" > "$W/$1/TVN.ini"
  (cd "$W/$1" && DRIVE_ROOT="$W/$1/drives" exec "$TORVANE" --headless --port "$2" >/dev/null 2>&1) &
  PIDS+=($!)
  eval "PID_$1=$!"
  wait_port "$2"
}
start_torvane tv_default 17001 '[Torvane]\n'
start_torvane tv_normal 17002 '[Torvane]\nSiteCopyMode=0\n'
mkdir -p "$W/tv_block"
for i in $(seq 1 10000); do
  case $((i % 4)) in
    0) echo "ads$i.example.net" ;;
    1) echo "*.track$i.example.org/*" ;;
    2) echo "/banner$i/*.gif" ;;
    3) echo "cdn$i.example.com/ads/*" ;;
  esac
done > "$W/tv_block/blocklist.txt"
start_torvane tv_block 17003 '[Torvane]\nJunkSW=1\nPrivacySW=1\n'

# Rivals, each set up for pure relaying.
cat > "$W/tinyproxy.conf" <<CONF
User nobody
Group nogroup
Port 17004
Listen 127.0.0.1
Timeout 600
MaxClients 1024
LogLevel Critical
PidFile "$W/tinyproxy.pid"
Allow 127.0.0.1
DisableViaHeader Yes
CONF
tinyproxy -d -c "$W/tinyproxy.conf" >/dev/null 2>&1 &
PIDS+=($!); PID_tinyproxy=$!
wait_port 17004

mkdir -p "$W/privoxy"
cat > "$W/privoxy/config" <<CONF
confdir $W/privoxy
logdir $W/privoxy
listen-address 127.0.0.1:17005
toggle 0
enable-remote-toggle 0
enable-edit-actions 0
max-client-connections 1024
keep-alive-timeout 0
CONF
privoxy --no-daemon "$W/privoxy/config" >/dev/null 2>&1 &
PIDS+=($!); PID_privoxy=$!
wait_port 17005

mkdir -p "$W/squid"
chown proxy:proxy "$W/squid" 2>/dev/null || true
cat > "$W/squid/squid.conf" <<CONF
http_port 127.0.0.1:17006
cache deny all
cache_mem 8 MB
access_log none
cache_log $W/squid/cache.log
pid_filename $W/squid/squid.pid
coredump_dir $W/squid
http_access allow all
via off
forwarded_for delete
max_filedescriptors 4096
CONF
squid -N -f "$W/squid/squid.conf" >/dev/null 2>&1 &
PIDS+=($!); PID_squid=$!
wait_port 17006

ROWS=(direct tv_default tv_normal tv_block tinyproxy privoxy squid)
declare -A LABEL=([direct]="direct to nginx" [tv_default]="Torvane (site copy on)" [tv_normal]="Torvane (SiteCopyMode 0)"
  [tv_block]="Torvane (10,000-line block list, privacy on)" [tinyproxy]="tinyproxy" [privoxy]="privoxy" [squid]="squid (no cache)")
declare -A PORT=([tv_default]=17001 [tv_normal]=17002 [tv_block]=17003 [tinyproxy]=17004 [privoxy]=17005 [squid]=17006)

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ab_run() {  # row url concurrency requests -> "reqs p99 mbps"
  local proxy=()
  [ "$1" != direct ] && proxy=(-X "127.0.0.1:${PORT[$1]}")
  ab -q -r -s 60 -n "$4" -c "$3" "${proxy[@]}" "$2" 2>/dev/null |
    awk '/^Requests per second/ {r=$4} /^  99%/ {p=$2} /^Transfer rate/ {t=$3} END {printf "%s %s %.1f\n", r, p, t/1024}'
}

# Peak resident memory (kB) of a row's processes: the process and its children.
peak_rss() {
  local pid=$1 total=0
  for p in $pid $(pgrep -P "$pid" || true); do
    v=$(awk '/^VmHWM/ {print $2}' /proc/"$p"/status 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

declare -A RES
for row in "${ROWS[@]}"; do
  for c in 1 16 64; do
    n=$((c == 1 ? 3000 : 20000))
    rs=(); ps=()
    for _ in $(seq 1 "$RUNS"); do
      read -r r p _ < <(ab_run "$row" http://127.0.0.1:18080/1k.bin "$c" "$n")
      rs+=("$r"); ps+=("$p")
    done
    RES[$row,rps$c]=$(printf '%s\n' "${rs[@]}" | median)
    RES[$row,p99$c]=$(printf '%s\n' "${ps[@]}" | median)
  done
  ms=()
  for _ in $(seq 1 "$RUNS"); do
    read -r _ _ m < <(ab_run "$row" http://127.0.0.1:18080/10m.bin 1 20)
    ms+=("$m")
  done
  RES[$row,mbs]=$(printf '%s\n' "${ms[@]}" | median)
  if [ "$row" = direct ]; then RES[$row,rss]="-"
  else pid_var=PID_$row; RES[$row,rss]=$(awk -v k="$(peak_rss "${!pid_var}")" 'BEGIN {printf "%.1f", k/1024}'); fi
  echo "measured $row" >&2
done

best() {  # best peer figure of a column (highest)
  printf '%s\n' "${RES[tinyproxy,$1]}" "${RES[privoxy,$1]}" "${RES[squid,$1]}" | sort -g | tail -1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

out=$(mktemp)
{
  echo "Loopback, $(nproc) cores, $(date +%Y-%m-%d). ab with HTTP/1.0 (a new connection per request); 1 KB and"
  echo "10 MB objects from nginx; every figure the median of $RUNS runs. Ratios: to the best peer that does not"
  echo "cache (tinyproxy, privoxy, squid) and to direct, for req/s at 16 and 64 clients and for MB/s."
  echo
  echo "| Row | 1 KB c=1 req/s | p99 ms | 1 KB c=16 req/s | p99 ms | 1 KB c=64 req/s | p99 ms | 10 MB MB/s | peak RSS MB | vs best peer (c16 / c64 / 10 MB) | vs direct (c16 / c64 / 10 MB) |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|"
  for row in "${ROWS[@]}"; do
    vb="$(ratio "${RES[$row,rps16]}" "$(best rps16)") / $(ratio "${RES[$row,rps64]}" "$(best rps64)") / $(ratio "${RES[$row,mbs]}" "$(best mbs)")"
    vd="$(ratio "${RES[$row,rps16]}" "${RES[direct,rps16]}") / $(ratio "${RES[$row,rps64]}" "${RES[direct,rps64]}") / $(ratio "${RES[$row,mbs]}" "${RES[direct,mbs]}")"
    echo "| ${LABEL[$row]} | ${RES[$row,rps1]} | ${RES[$row,p991]} | ${RES[$row,rps16]} | ${RES[$row,p9916]} | ${RES[$row,rps64]} | ${RES[$row,p9964]} | ${RES[$row,mbs]} | ${RES[$row,rss]} | $vb | $vd |"
  done
} > "$out"
cat "$out"
mkdir -p bench/results
cp "$out" "bench/results/$(date +%Y-%m-%d)-$(nproc)cores.md"
rm -f "$out"
