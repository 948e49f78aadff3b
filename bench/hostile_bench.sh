#!/usr/bin/env bash
# Starts the real deal browser against a broken or hostile server (bench/hostile_server.py, on
# loopback, as the program's proxy) and prints, per scenario, the time until the main window is
# shown, the program's peak resident memory at that moment and what its picture cache holds.
# Needs a build (default: build-ci) and a display (run under scripts/with-display.sh).
#   bench/hostile_bench.sh [build folder] [port (default 18710)] [scenario...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-ci}"
port="${2:-18710}"
shift $(($# > 2 ? 2 : $#))
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(normal chunked-version chunked-feed chunked-picture
  big-picture padded-picture slow-head silent-pictures many-deals)
limit=420

work="$(mktemp -d)"
server_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A site of 200 deals whose pictures live on another host, and a feed of 200 000 deals made of it.
site="$work/site"
"$build/tools/demosite/zelnar_demosite" "$site" --count 200 --base http://pictures.test >/dev/null
python3 - "$site" <<'PY'
import sys
feed = open(sys.argv[1] + "/software/zelnar2_items.php", "rb").read()
head, rest = feed.split(b"<items>", 1)
items = rest.rsplit(b"</items>", 1)[0]
with open(sys.argv[1] + "/many.xml", "wb") as f:
    f.write(head + b"<items>")
    for _ in range(1000):
        f.write(items)
    f.write(b"</items>\r\n")
PY

printf '%-16s %12s %14s %14s\n' scenario "window (s)" "peak RSS (MB)" "cache (MB)"
for scenario in "${scenarios[@]}"; do
  program="$work/$scenario"
  mkdir -p "$program" "$work/runtime-$scenario"
  chmod 700 "$work/runtime-$scenario"
  cp "$build/zelnar2/startup/Zelnar2" "$program/"
  python3 "$root/bench/hostile_server.py" "$port" "$scenario" "$site" &
  server_pid=$!
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.1; done
  start=$(date +%s.%N)
  # The program's benchmark hook reports its main window's first painted frame on stderr.
  env -u HTTP_PROXY -u all_proxy -u ALL_PROXY http_proxy="http://127.0.0.1:$port" \
    XDG_RUNTIME_DIR="$work/runtime-$scenario" ZELNAR_BENCH_MARK=1 "$program/Zelnar2" \
    2>"$work/$scenario.err" &
  program_pid=$!
  shown=""
  while :; do
    now=$(date +%s.%N)
    if grep -q '^zelnar-bench: shown' "$work/$scenario.err"; then
      shown=$(awk -v a="$now" -v b="$start" 'BEGIN { printf "%.1f", a - b }')
      break
    fi
    if ! kill -0 "$program_pid" 2>/dev/null; then shown="ended"; break; fi
    if awk -v a="$now" -v b="$start" -v l="$limit" 'BEGIN { exit !(a - b > l) }'; then
      shown=">$limit"
      break
    fi
    sleep 0.25
  done
  peak=$(awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$program_pid/status" 2>/dev/null || echo "?")
  cache=0
  [ -d "$program/image" ] && cache=$(du -sb "$program/image" | awk '{printf "%.1f", $1 / 1048576}')
  printf '%-16s %12s %14s %14s\n' "$scenario" "$shown" "$peak" "$cache"
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
done
