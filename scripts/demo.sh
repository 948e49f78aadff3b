#!/usr/bin/env bash
# Sets everything up, builds the programs, starts the demo vendor site (nginx on the loopback
# address the build uses) and runs the deal browser against it. Without a display it runs on a
# private virtual one, saves a screenshot and says where. The site stops when the browser ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

program="$PWD/build/zelnar2/startup/Zelnar2"

site="$PWD/build/demosite"
bash scripts/demosite.sh start "$site"
trap 'bash scripts/demosite.sh stop "$site" >/dev/null' EXIT

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$program"
  exit 0
fi

shot="$PWD/build/demo-screenshot.png"
popup_shot="$PWD/build/demo-popup.png"
bash scripts/with-display.sh bash -c '
  "$1" &
  pid=$!
  # Wait (at most a minute) for the main window, then give it a moment to paint.
  win=""
  for _ in $(seq 1 300); do
    for w in $(xdotool search --onlyvisible --pid "$pid" --name "^Zelnar" 2>/dev/null); do
      case "$(xdotool getwindowname "$w")" in Zelnar*) win="$w" ;; esac
    done
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  sleep 3
  import -window root "$2"
  # A click on the first tile'"'"'s picture opens its detail popup.
  if [ -n "$win" ]; then
    xdotool mousemove --window "$win" 136 131 click 1
    sleep 3
    import -window root "$3"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' demo "$program" "$shot" "$popup_shot"
echo "demo: no display here, so the deal browser ran on a virtual one; screenshots: $shot, $popup_shot"
