#!/usr/bin/env bash
# Whole-program figures of the deal browser, each printed beside its reference from the same run:
#   1. start to the first shown main window: 200 deals with a warm picture cache against the same
#      program with an empty feed (target: under 2x);
#   2. extra time of a cold start (empty cache) over a warm one, 200 deals from loopback nginx,
#      against curl fetching the same 200 pictures one after another, each on its own connection
#      (target: under 1.5x curl);
#   3. resident memory at the first shown main window: 1000 deals against 10 (target: under 2.5x).
# The program reports its first paint itself (ZELNAR_BENCH_MARK, see BenchMark.h), so the figures
# hold no polling delay. Each figure is the median of RUNS runs (default 5).
# Usage: bench/startup_bench.sh   (needs a display; runs under scripts/with-display.sh otherwise)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec bash "$here/scripts/with-display.sh" bash "$0" "$@"
fi
build="${ZELNAR_BUILD_DIR:-$here/build}"
runs="${RUNS:-5}"
program="$build/zelnar2/startup/Zelnar2"
[ -x "$program" ] || { echo "startup_bench: build Zelnar2 first ($program)" >&2; exit 1; }

work="$(mktemp -d)"
site="$work/site"
cleanup() {
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" stop "$site" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Private program folders, so each kind of start has a picture cache of its own (a start with
# an empty feed empties its cache).
for kind in warm empty cold mem; do
  mkdir -p "$work/$kind"
  cp "$program" "$work/$kind/Zelnar2"
done

site_with() {  # site_with <deals>
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" start "$site" --count "$1" >/dev/null
}

# One start of the copy in folder <kind>: prints "<ms to first paint> <resident kB>".
start_once() {
  local t0 line shown rss
  t0="$(date +%s%N)"
  ZELNAR_BENCH_MARK=quit timeout 300 "$work/$1/Zelnar2" 2>"$work/err" >/dev/null || true
  line="$(grep -m1 '^zelnar-bench: shown' "$work/err" || true)"
  [ -n "$line" ] || { echo "startup_bench: no window was shown; stderr:" >&2; cat "$work/err" >&2; exit 1; }
  shown="$(echo "$line" | awk '{print $3}')"
  rss="$(echo "$line" | awk '{print $5}')"
  echo "$(( (shown - t0) / 1000000 )) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }

# The machine may be shared: each round runs every contestant once, one after the other, so a
# burst of outside load falls on all of them alike; the medians of the rounds are compared.

# 1. Warm start with 200 deals against an empty feed (each round switches the feed file).
site_with 200
feed="$site/www/software/zelnar2_items.php"
cp "$feed" "$work/feed200"
start_once warm >/dev/null  # fills the cache
: >"$work/warm.ms" ; : >"$work/empty.ms" ; : >"$work/cold.ms" ; : >"$work/curl.ms"
mapfile -t urls < <(grep -o '<imagefile>[^<]*</imagefile>' "$work/feed200" |
                     sed -e 's|<imagefile>||' -e 's|</imagefile>||' -e 's|$|_250x250.jpg|')
curl_args=()
for u in "${urls[@]}"; do curl_args+=(-o /dev/null "$u"); done
for i in $(seq 1 "$runs"); do
  : >"$feed"
  start_once empty | awk '{print $1}' >>"$work/empty.ms"
  cp "$work/feed200" "$feed"
  start_once warm | awk '{print $1}' >>"$work/warm.ms"
  # 2. Cold start (cache emptied) and curl fetching the same 200 pictures, one connection each.
  rm -rf "$work/cold/image"
  start_once cold | awk '{print $1}' >>"$work/cold.ms"
  t0="$(ms_now)"
  curl -sf -H 'Connection: close' "${curl_args[@]}"
  echo $(( $(ms_now) - t0 )) >>"$work/curl.ms"
done
empty_ms="$(median <"$work/empty.ms")"
warm_ms="$(median <"$work/warm.ms")"
cold_ms="$(median <"$work/cold.ms")"
curl_ms="$(median <"$work/curl.ms")"
extra_ms="$(awk -v c="$cold_ms" -v w="$warm_ms" 'BEGIN { print c - w }')"

# 3. Resident memory with 1000 deals against 10 (warm caches).
rss_of() {  # rss_of <deals> -> median kB
  site_with "$1"
  start_once mem >/dev/null
  for i in $(seq 1 "$runs"); do start_once mem | awk '{print $2}'; done | median
}
rss10="$(rss_of 10)"
rss1000="$(rss_of 1000)"

echo
echo "start-up to the first shown main window (median of $runs runs)"
printf '  %-44s %8s ms\n' "200 deals, warm cache" "$warm_ms" "empty feed (reference)" "$empty_ms"
printf '  %-44s %8s x   (target < 2)\n' "ratio" "$(ratio "$warm_ms" "$empty_ms")"
echo "cold start over warm start, 200 pictures from loopback nginx"
printf '  %-44s %8s ms\n' "Zelnar2: cold $cold_ms ms - warm $warm_ms ms" "$extra_ms" \
  "curl, ${#urls[@]} pictures, one connection each" "$curl_ms"
printf '  %-44s %8s x   (target < 1.5)\n' "ratio" "$(ratio "$extra_ms" "$curl_ms")"
echo "resident memory at the first shown main window"
printf '  %-44s %8s kB\n' "1000 deals" "$rss1000" "10 deals (reference)" "$rss10"
printf '  %-44s %8s x   (target < 2.5)\n' "ratio" "$(ratio "$rss1000" "$rss10")"
