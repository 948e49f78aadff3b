#!/usr/bin/env bash
# The updater's verified download next to curl: the same update file from the same loopback
# nginx, in the same run, alternating. Three contenders, each writing into the same folder:
#   update        DownloadUpdateFile and CommitStaged: SHA-256 and size checked while the bytes
#                 arrive, fsync, then the commit record and one rename into place
#   curl+sha256   curl fetching the file, then sha256sum reading it back to check it
#   curl          curl fetching the file, nothing checked
# Prints each run's seconds, the medians as MiB/s, and each program's peak resident memory for
# two file sizes, so that flat memory shows. Then a ten-file update (10 x 16 MiB) against a folder
# that holds none of them and against one that already holds nine: only what changed is fetched.
#
# Builds nothing: first `cmake --preset bench && cmake --build --preset bench --target bench_update`.
#   bench/update_vs_curl.sh [build-dir] [runs] [size-MiB]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
# shellcheck source=bench/loopback_nginx.sh
source "$here/loopback_nginx.sh"
build="${1:-$root/build-bench}"
runs="${2:-5}"
size_mib="${3:-256}"
prog="$build/bench/bench_update"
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
head -c "$((16 * 1024 * 1024))" /dev/urandom > "$work/site/small.bin"

start_loopback_nginx "$root" "$work/site" "$work/nginx"
unset http_proxy

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b - a}'; }
rss() { awk '/^rss/ {print $2}' "$1"; }

digest="$(sha256sum "$work/site/big.bin" | cut -d' ' -f1)"
size="$(stat -c %s "$work/site/big.bin")"
url="http://127.0.0.1:$port/big.bin"
echo "file: $size_mib MiB from nginx on 127.0.0.1:$port, $runs runs each, output in $work/out"

ours=(); pair=(); plain=()
ours_kb=0; curl_kb=0; sha_kb=0
# Every contender starts with no dirty pages of another one left to write back (sync, untimed):
# otherwise whoever comes next pays for the last one's writes.
fresh_out() { rm -f "$work/out/"*; sync; }
for i in $(seq 1 "$runs"); do
  fresh_out
  t0=$(now)
  /usr/bin/time -f "rss %M" -o "$work/time.ours" "$prog" "$url" "$work/out" "$digest" "$size" >/dev/null
  t1=$(now)
  cmp -s "$work/site/big.bin" "$work/out/update.bin" || { echo "update: content differs" >&2; exit 1; }
  ours+=("$(seconds "$t0" "$t1")")
  kb=$(rss "$work/time.ours"); [ "$kb" -gt "$ours_kb" ] && ours_kb=$kb

  fresh_out
  t0=$(now)
  /usr/bin/time -f "rss %M" -o "$work/time.curl" curl -s -o "$work/out/curl.bin" "$url"
  /usr/bin/time -f "rss %M" -o "$work/time.sha" sha256sum "$work/out/curl.bin" | grep -q "^$digest " ||
    { echo "curl: digest differs" >&2; exit 1; }
  t1=$(now)
  pair+=("$(seconds "$t0" "$t1")")
  kb=$(rss "$work/time.curl"); [ "$kb" -gt "$curl_kb" ] && curl_kb=$kb
  kb=$(rss "$work/time.sha"); [ "$kb" -gt "$sha_kb" ] && sha_kb=$kb

  fresh_out
  t0=$(now)
  curl -s -o "$work/out/curl.bin" "$url"
  t1=$(now)
  plain+=("$(seconds "$t0" "$t1")")
  echo "run $i: update ${ours[-1]} s   curl+sha256sum ${pair[-1]} s   curl ${plain[-1]} s"
done

# The same verified download of a 16 MiB file: peak memory must not grow with the file.
small_digest="$(sha256sum "$work/site/small.bin" | cut -d' ' -f1)"
rm -f "$work/out/"*
/usr/bin/time -f "rss %M" -o "$work/time.small" "$prog" "http://127.0.0.1:$port/small.bin" \
  "$work/out" "$small_digest" "$((16 * 1024 * 1024))" >/dev/null
small_kb=$(rss "$work/time.small")

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
rate() { awk -v m="$size_mib" -v s="$1" 'BEGIN {printf "%.1f", m / s}'; }
mo=$(median "${ours[@]}"); mp=$(median "${pair[@]}"); mc=$(median "${plain[@]}")
printf '\n%-16s %10s %12s %16s\n' "contender" "median s" "MiB/s" "peak RSS KiB"
printf '%-16s %10s %12s %16s\n' "update" "$mo" "$(rate "$mo")" "$ours_kb"
printf '%-16s %10s %12s %16s\n' "curl+sha256sum" "$mp" "$(rate "$mp")" "$curl_kb + $sha_kb"
printf '%-16s %10s %12s %16s\n' "curl" "$mc" "$(rate "$mc")" "$curl_kb"
echo "update peak RSS: ${small_kb} KiB for 16 MiB, ${ours_kb} KiB for $size_mib MiB"
awk -v a="$mo" -v b="$mp" 'BEGIN {printf "update vs curl+sha256sum: %.2fx the throughput (target > 1)\n", b / a}'
awk -v a="$mo" -v b="$mc" 'BEGIN {printf "update vs curl:           %.2fx the throughput (target >= 0.6)\n", b / a}'

# A ten-file update: every file new, against one in which nine already are what the manifest says.
mkdir -p "$work/ten"
: > "$work/ten.list"
for i in $(seq 0 9); do
  head -c "$((16 * 1024 * 1024))" /dev/urandom > "$work/site/f$i.bin"
  echo "http://127.0.0.1:$port/f$i.bin f$i.bin $(sha256sum "$work/site/f$i.bin" | cut -d' ' -f1) $((16 * 1024 * 1024))" >> "$work/ten.list"
done
all=(); one=()
for i in $(seq 1 "$runs"); do
  rm -rf "$work/ten"; mkdir -p "$work/ten"; sync
  t0=$(now); "$prog" --list "$work/ten.list" "$work/ten" >/dev/null; t1=$(now)
  all+=("$(seconds "$t0" "$t1")")
  rm -f "$work/ten/f3.bin"; head -c 100 /dev/urandom > "$work/ten/f3.bin"; sync
  t0=$(now); "$prog" --list "$work/ten.list" "$work/ten" >/dev/null; t1=$(now)
  cmp -s "$work/site/f3.bin" "$work/ten/f3.bin" || { echo "ten files: f3 differs" >&2; exit 1; }
  one+=("$(seconds "$t0" "$t1")")
done
ma=$(median "${all[@]}"); m1=$(median "${one[@]}")
echo "ten-file update, 10 x 16 MiB: all ten changed ${ma} s, one changed ${m1} s (medians of $runs)"
