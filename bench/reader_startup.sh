#!/usr/bin/env bash
# What a start costs with a screen reader attached: the deal browser started to its first shown
# main window (ZELNAR_BENCH_MARK=quit) from the demo vendor site, alternately as a desktop starts
# it without assistive technology and with it (a private session bus, at-spi2-core's bus
# launcher, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1: the toolkit serves the tree over AT-SPI), the same
# build, the same rounds. Prints the medians and the resident memory of both.
#   bench/reader_startup.sh [deals (default 1000)]     RUNS=15 by default
# Builds nothing: a build of Zelnar2 first (ZELNAR_BUILD_DIR, default build/).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec bash "$here/scripts/with-display.sh" bash "$0" "$@"
fi
build="${ZELNAR_BUILD_DIR:-$here/build}"
runs="${RUNS:-15}"
deals="${1:-1000}"
program="$build/zelnar2/startup/Zelnar2"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$program" ] || { echo "reader_startup: build Zelnar2 first ($program)" >&2; exit 1; }
[ -x "$launcher" ] || { echo "reader_startup: needs at-spi2-core (scripts/install-deps.sh)" >&2; exit 1; }

work="$(mktemp -d)"
bus_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" stop "$work/site" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" start "$work/site" --count "$deals" >/dev/null
mkdir -p "$work/prog" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/prog/Zelnar2"

# The accessibility bus on a session bus of this script's own, out of the display's sight.
env -u DISPLAY XDG_RUNTIME_DIR="$work/runtime" dbus-daemon --session --fork \
  --print-address=1 --print-pid=1 >"$work/bus"
address="$(sed -n 1p "$work/bus")"
bus_pid="$(sed -n 2p "$work/bus")"
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="$address" "$launcher" --launch-immediately &
launcher_pid=$!
sleep 1

# One start: prints "<ms to the first shown frame> <resident kB>".
start_once() {  # start_once plain|reader
  local t0 line shown
  t0="$(date +%s%N)"
  if [ "$1" = reader ]; then
    DBUS_SESSION_BUS_ADDRESS="$address" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
      ZELNAR_BENCH_MARK=quit timeout 300 "$work/prog/Zelnar2" 2>"$work/err" >/dev/null || true
  else
    env -u DBUS_SESSION_BUS_ADDRESS ZELNAR_BENCH_MARK=quit timeout 300 "$work/prog/Zelnar2" \
      2>"$work/err" >/dev/null || true
  fi
  line="$(grep -m1 '^zelnar-bench: shown' "$work/err" || true)"
  [ -n "$line" ] || { echo "reader_startup: no window was shown" >&2; cat "$work/err" >&2; exit 1; }
  shown="$(echo "$line" | awk '{print $3}')"
  echo "$(( (shown - t0) / 1000000 )) $(echo "$line" | awk '{print $5}')"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

start_once plain >/dev/null  # the picture cache filled
: >"$work/plain"
: >"$work/reader"
for _ in $(seq 1 "$runs"); do
  start_once plain >>"$work/plain"
  start_once reader >>"$work/reader"
done
p_ms="$(cut -d' ' -f1 "$work/plain" | median)"
r_ms="$(cut -d' ' -f1 "$work/reader" | median)"
p_kb="$(cut -d' ' -f2 "$work/plain" | median)"
r_kb="$(cut -d' ' -f2 "$work/reader" | median)"
echo "start to the first shown main window, $deals deals, medians of $runs alternating rounds:"
echo "  without a reader: $p_ms ms, $p_kb kB resident"
echo "  with a reader:    $r_ms ms, $r_kb kB resident"
awk -v a="$r_ms" -v b="$p_ms" 'BEGIN { printf "  ratio: %.2fx\n", a / b }'
