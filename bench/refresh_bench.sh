#!/usr/bin/env bash
# A refresh of a long feed beside what it must keep up with, in the same run: the wheel turned
# notch by notch while F5's refresh of 3000 deals runs, each notch from the wheel event to its
# painted frame, against one frame at 60 Hz (target: the slowest notch under 16 ms); and resident
# memory after ten refreshes of those 3000 deals against after one (target: within 5 %).
#
# Builds nothing: the deal browser of a build folder (ZELNAR_BUILD_DIR, default build/) and the
# demo site's generator. Runs under scripts/with-display.sh when there is no display.
#   bench/refresh_bench.sh [deals (3000)] [runs (3)]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec bash "$here/scripts/with-display.sh" bash "$0" "$@"
fi
build="${ZELNAR_BUILD_DIR:-$here/build}"
deals="${1:-3000}"
runs="${2:-3}"
program="$build/zelnar2/startup/Zelnar2"
[ -x "$program" ] || { echo "refresh_bench: build Zelnar2 first ($program)" >&2; exit 1; }

work="$(mktemp -d)"
site="$work/site"
cleanup() {
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" stop "$site" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" "$work/program" && chmod 700 "$XDG_RUNTIME_DIR"
cp "$program" "$work/program/Zelnar2"
ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" start "$site" --count "$deals" >/dev/null
# A first start fills the picture cache: the refreshes then bring the same feed, as one does
# when nothing changed, and fetch nothing.
ZELNAR_BENCH_MARK=quit timeout 600 "$work/program/Zelnar2" 2>/dev/null >/dev/null || true

echo "refresh of $deals deals, $runs runs (each: ten refreshes, the wheel turning during the first)"
for run in $(seq 1 "$runs"); do
  ZELNAR_BENCH_MARK=refresh timeout 900 "$work/program/Zelnar2" 2>"$work/err" >/dev/null || true
  line="$(grep -m1 '^zelnar-bench: refresh' "$work/err" || true)"
  [ -n "$line" ] || { echo "refresh_bench: no figures; stderr:" >&2; cat "$work/err" >&2; exit 1; }
  read -r notches slowest p99 median rss1 rss10 < <(echo "$line" |
    sed -E 's/.*notches ([0-9]+) slowest_us ([0-9]+) p99_us ([0-9]+) median_us ([0-9]+) rss_after_1_kb ([0-9]+) rss_after_10_kb ([0-9]+).*/\1 \2 \3 \4 \5 \6/')
  awk -v r="$run" -v n="$notches" -v s="$slowest" -v p="$p99" -v m="$median" -v a="$rss1" -v b="$rss10" 'BEGIN {
    printf "run %d: %d notches during the refresh: slowest %.1f ms, p99 %.1f ms, median %.1f ms (one frame: 16.7 ms)\n", r, n, s / 1000, p / 1000, m / 1000
    printf "       resident after 1 refresh %d kB, after 10 %d kB: %+.1f %% (target within 5 %%)\n", a, b, (b - a) * 100.0 / a
  }'
done
