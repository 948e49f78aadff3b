#!/usr/bin/env bash
# Screenshots of the deal grid from the demo vendor site under Xvfb:
#   grid.png        the grid as it opens (in-stock and sold-out tiles)
#   grid-hover.png  the pointer over the first tile's buy button
#   grid-wheel.png  after three turns of the wheel towards the user (3 x 8 pixels down)
#   grid-focus.png  back at the top, Tab and Right: the second deal has the keyboard's focus
# Usage: docs/screenshots/grid-shots.sh [output folder]   (default: this folder)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec bash "$here/scripts/with-display.sh" bash "$0" "$@"
fi
out="$(cd "${1:-$(dirname "$0")}" && pwd)"
build="${ZELNAR_BUILD_DIR:-$here/build}"
work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" stop "$work/site" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" start "$work/site" >/dev/null
mkdir -p "$work/prog"
cp "$build/zelnar2/startup/Zelnar2" "$work/prog/"
ZELNAR_BENCH_MARK=1 "$work/prog/Zelnar2" 2>"$work/err" &
pid=$!
for _ in $(seq 1 600); do
  grep -q '^zelnar-bench: shown' "$work/err" && break
  sleep 0.1
done
win="$(xdotool search --sync --onlyvisible --name 'Zelnar' | head -1)"
sleep 1
# The client area only, without the window manager's frame.
shot() { import -window "$win" "$out/$1"; }

xdotool mousemove --window "$win" 700 540
sleep 0.5
shot grid.png
# First tile at (5, 5) in the grid, inside the scroll box's one-pixel border; its buy button at
# (168, 220), 82 x 29.
xdotool mousemove --window "$win" $((1 + 5 + 168 + 40)) $((1 + 5 + 220 + 14))
sleep 0.5
shot grid-hover.png
xdotool click 5 click 5 click 5
sleep 0.5
shot grid-wheel.png
xdotool mousemove --window "$win" 700 540 click 4 click 4 click 4
xdotool windowactivate --sync "$win" key Tab key Right
sleep 0.5
shot grid-focus.png
echo "grid-shots: wrote $out/grid.png, grid-hover.png, grid-wheel.png, grid-focus.png"
