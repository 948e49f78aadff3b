#!/usr/bin/env bash
# DownloadFile next to curl: the same 256 MiB file from the same loopback nginx, in the same run,
# alternating, each into a file in the same folder. Prints the throughput of each run and the
# peak resident memory of each program (GNU time).
#
# Builds nothing: first `cmake --preset bench && cmake --build --preset bench --target bench_download`.
#   bench/download_vs_curl.sh [build-dir] [runs] [size-MiB]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
# shellcheck source=bench/loopback_nginx.sh
source "$here/loopback_nginx.sh"
build="${1:-$root/build-bench}"
runs="${2:-5}"
size_mib="${3:-256}"
prog="$build/bench/bench_download"
[ -x "$prog" ] || { echo "missing $prog: build the bench preset first" >&2; exit 2; }

work="$(mktemp -d)"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/nginx" "$work/out"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/site/big.bin"

start_loopback_nginx "$root" "$work/site" "$work/nginx"

url="http://127.0.0.1:$port/big.bin"
unset http_proxy
echo "file: $size_mib MiB from nginx on 127.0.0.1:$port, $runs runs each"

ours=()
curls=()
ours_kb=0
curl_kb=0
for i in $(seq 1 "$runs"); do
  line=$(/usr/bin/time -f "rss %M" -o "$work/time.ours" "$prog" "$url" "$work/out/ours.bin" | head -1)
  ours+=("$(echo "$line" | sed -E 's/.*= ([0-9.]+) MiB\/s/\1/')")
  kb=$(awk '/^rss/ {print $2}' "$work/time.ours"); [ "$kb" -gt "$ours_kb" ] && ours_kb=$kb
  cmp -s "$work/site/big.bin" "$work/out/ours.bin" || { echo "DownloadFile: content differs" >&2; exit 1; }

  bps=$(/usr/bin/time -f "rss %M" -o "$work/time.curl" curl -s -o "$work/out/curl.bin" -w '%{speed_download}' "$url")
  curls+=("$(awk -v b="$bps" 'BEGIN {printf "%.1f", b / 1048576}')")
  kb=$(awk '/^rss/ {print $2}' "$work/time.curl"); [ "$kb" -gt "$curl_kb" ] && curl_kb=$kb
  echo "run $i: DownloadFile ${ours[-1]} MiB/s   curl ${curls[-1]} MiB/s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}")
mc=$(median "${curls[@]}")
printf '\n%-14s %12s %16s\n' "tool" "median MiB/s" "peak RSS KiB"
printf '%-14s %12s %16s\n' "DownloadFile" "$mo" "$ours_kb"
printf '%-14s %12s %16s\n' "curl" "$mc" "$curl_kb"
awk -v a="$mo" -v b="$mc" 'BEGIN {printf "ratio DownloadFile/curl: %.2f (target >= 0.80)\n", a / b}'
