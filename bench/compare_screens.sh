#!/usr/bin/env bash
# Shows the same demo site in two builds of the deal browser under Xvfb and compares, pixel by
# pixel, the first screen of the main window and a screen deep in the grid reached with the
# wheel (one notch = one 8-pixel line): the way to check that a change to the tile or the grid
# draws exactly what the reference build draws.
#   bench/compare_screens.sh <reference Zelnar2> <Zelnar2> [deals (600)] [notches (3000)]
# Prints the count of differing pixels per screen and leaves the screenshots in $KEEP if set.
# Needs xdotool and ImageMagick (import, compare); runs under scripts/with-display.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec bash "$here/scripts/with-display.sh" bash "$0" "$@"
fi
[ $# -ge 2 ] || { echo "usage: $0 <reference Zelnar2> <Zelnar2> [deals] [notches]" >&2; exit 2; }
build="${ZELNAR_BUILD_DIR:-$here/build}"
deals="${3:-600}"
notches="${4:-3000}"
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" stop "$work/site" >/dev/null 2>&1 || true
  [ -n "${KEEP:-}" ] && mkdir -p "$KEEP" && cp "$work"/*.png "$KEEP"/ 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" start "$work/site" --count "$deals" >/dev/null

# shoot <name> <program>: <name>-first.png and <name>-deep.png
shoot() {
  mkdir -p "$work/$1"
  cp "$2" "$work/$1/Zelnar2"
  "$work/$1/Zelnar2" >/dev/null 2>&1 &
  local pid=$! win=""
  for _ in $(seq 1 600); do
    # The main window by its caption (the splash window comes and goes before it).
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null || true)" = "Zelnar$(printf '\u2161')" ] && win="$w"
    done
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "compare_screens: no window from $2" >&2; kill "$pid"; exit 1; }
  sleep 1
  # The pointer rests on the status bar: no hover picture, no tooltip; the wheel still scrolls.
  xdotool mousemove --window "$win" 400 545
  sleep 0.5
  import -window "$win" "$work/$1-first.png"
  xdotool click --repeat "$notches" --delay 2 5
  sleep 2
  import -window "$win" "$work/$1-deep.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
shoot reference "$1"
shoot candidate "$2"
status=0
for screen in first deep; do
  diff="$(compare -metric AE "$work/reference-$screen.png" "$work/candidate-$screen.png" \
          "$work/diff-$screen.png" 2>&1 || true)"
  echo "$screen screen: $diff pixels differ"
  [ "$diff" = "0" ] || status=1
done
exit "$status"
