# Sourced by the benchmarks that download from a loopback nginx (the tests' configuration).
#   start_loopback_nginx <repository root> <site folder> <nginx folder>
# serves the site folder on 127.0.0.1:$BENCH_PORT, or on a free port when that is not set, and
# sets port and nginx_pid; the caller stops nginx_pid when it is done.
start_loopback_nginx() {
  local root="$1" site="$2" conf="$3" p
  port="${BENCH_PORT:-}"
  for _ in $(seq 1 50); do
    [ -n "$port" ] && break
    p=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
  done
  [ -n "$port" ] || { echo "no free port" >&2; exit 1; }
  sed -e "s|@PORT@|$port|g" -e "s|@ROOT@|$site|g" -e "s|@TEMP@|$conf|g" -e "s|@EXTRA@||g" \
    "$root/tests/support/nginx/nginx.conf.in" > "$conf/nginx.conf"
  /usr/sbin/nginx -p "$conf/" -e "$conf/error.log" -c "$conf/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 1 500); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.02
  done
}
