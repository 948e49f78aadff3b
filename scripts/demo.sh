#!/usr/bin/env bash
# Sets everything up, builds the programs, starts the demo vendor site (nginx on the loopback
# address the build uses) and runs the deal browser against it. Without a display it runs on a
# private virtual one, saves a screenshot and says where. The site stops when the browser ends.
#
#   bash scripts/demo.sh            browse the demo deals
#   bash scripts/demo.sh --update   the whole update path: the site announces version 3.0.0.1,
#                                   the deal browser says so and hands over to the updater, which
#                                   fetches the signed manifest, replaces the files and starts the
#                                   new deal browser, whose splash shows "V:3.0.0.1"
#
# The update demo makes a vendor key pair for this build folder (build/demo-key, never in the
# repository), builds the updater with its public key, and runs both programs from a copy of the
# program folder (build/demo-program) so that the update never touches the build's own files.
set -euo pipefail
cd "$(dirname "$0")/.."

update=0
case "${1:-}" in
  --update) update=1 ;;
  "") ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

configure=(--preset default)
if [ "$update" = 1 ]; then
  keys="$PWD/build/demo-key"
  mkdir -p "$keys"
  chmod 700 "$keys"
  if [ ! -f "$keys/vendor.pem" ] || [ ! -f "$keys/vendor.pub" ]; then
    # The release tool makes the pair; the public key goes into the build and beside the key.
    rm -f "$keys/vendor.pem"
    cmake --preset default >/dev/null
    cmake --build --preset default --target zelnar_release >/dev/null
    build/tools/release/zelnar-release keygen "$keys/vendor.pem" | sed 's/^-DZELNAR_UPDATE_KEY=//' \
      >"$keys/vendor.pub"
  fi
  public="$(cat "$keys/vendor.pub")"
  configure+=("-DZELNAR_UPDATE_KEY=$public")
fi
cmake "${configure[@]}" >/dev/null
# Only what the demo runs: the two programs, the demo site's generator and the later deal browser
# it offers as an update (the tests are built by scripts/test.sh).
targets=(Zelnar2 Torvek zelnar_demosite)
if [ "$update" = 1 ]; then targets+=(zelnar_demo_next_browser zelnar_release); fi
cmake --build --preset default -j "$(nproc)" --target "${targets[@]}"

program="$PWD/build/zelnar2/startup/Zelnar2"
site="$PWD/build/demosite"
if [ "$update" = 1 ]; then
  # A fresh program folder of the current version for the updater to bring up to date.
  folder="$PWD/build/demo-program"
  rm -rf "$folder"
  mkdir -p "$folder"
  cp build/zelnar2/startup/Zelnar2 build/zelnar2/startup/torvek "$folder/"
  program="$folder/Zelnar2"
  bash scripts/demosite.sh start "$site" --update "$keys/vendor.pem" "$public"
else
  bash scripts/demosite.sh start "$site"
fi
trap 'bash scripts/demosite.sh stop "$site" >/dev/null' EXIT

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$program"
  if [ "$update" = 1 ]; then
    # The updater and the new deal browser run on after the old one has ended: the site stays
    # up until the new deal browser's window is closed.
    sleep 2
    while pgrep -f "^$folder/" >/dev/null 2>&1; do sleep 1; done
  fi
  exit 0
fi

shot="$PWD/build/demo-screenshot.png"
popup_shot="$PWD/build/demo-popup.png"
bash scripts/with-display.sh bash -c '
  program="$1" shot="$2" update="$3" popup_shot="$4"
  "$program" &
  pid=$!
  if [ "$update" = 1 ]; then
    # Answer the update notice, then wait for the updater to come and go.
    for _ in $(seq 1 300); do
      box="$(xdotool search --onlyvisible --name "^系统升级提示$" 2>/dev/null | head -1)"
      [ -n "$box" ] && break
      sleep 0.2
    done
    [ -n "$box" ] && xdotool windowactivate --sync "$box" key --clearmodifiers Return
    wait "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
      xdotool search --onlyvisible --name "在线升级$" >/dev/null 2>&1 && break
      sleep 0.2
    done
    sleep 1
    import -window root "${shot%.png}-updater.png"
    for _ in $(seq 1 300); do
      xdotool search --onlyvisible --name "在线升级$" >/dev/null 2>&1 || break
      sleep 0.2
    done
    pid="$(pgrep -f "^$(dirname "$program")/Zelnar2" | head -1)"
  fi
  # Wait (at most a minute) for the main window, then give it a moment to paint.
  win=""
  for _ in $(seq 1 300); do
    [ -z "$pid" ] && pid="$(pgrep -f "^$(dirname "$program")/Zelnar2" | head -1)"
    if [ -n "$pid" ]; then
      for w in $(xdotool search --onlyvisible --pid "$pid" --name "^Zelnar" 2>/dev/null); do
        case "$(xdotool getwindowname "$w")" in Zelnar*) win="$w" ;; esac
      done
      [ -n "$win" ] && break
      kill -0 "$pid" 2>/dev/null || break
    fi
    sleep 0.2
  done
  sleep 3
  import -window root "$shot"
  # A click on the first tile'"'"'s picture opens its detail popup.
  if [ -n "$win" ]; then
    xdotool mousemove --window "$win" 136 131 click 1
    sleep 3
    import -window root "$popup_shot"
  fi
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
' demo "$program" "$shot" "$update" "$popup_shot"
echo "demo: no display here, so the deal browser ran on a virtual one; screenshots: $shot, $popup_shot"
if [ "$update" = 1 ]; then
  echo "demo: the updater at work: ${shot%.png}-updater.png; the updated folder: $folder"
fi
