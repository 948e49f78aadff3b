#!/usr/bin/env bash
# Redraws every picture with zelnar_artwork and puts each file where the build embeds it:
#   zelnar2/artwork/images/   the deal browser's pictures and icon
#   torvek/resources/         the updater's icon
#   docs/                     the contact sheet of all of them
# Commit what changed. With --check nothing is copied; the script lists the committed files that
# differ from a fresh drawing and fails if any does (font package updates can cause that).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZELNAR_BUILD_DIR:-$root/build}
check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target zelnar_artwork >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
QT_QPA_PLATFORM=offscreen "$build/tools/artwork/zelnar_artwork" "$tmp" \
  --sheet "$tmp/artwork-contact-sheet.png"

differ=0
place() {  # place <file in tmp> <destination relative to root>
  local from="$tmp/$1" to="$root/$2"
  if cmp -s "$from" "$to"; then return; fi
  if [ $check -eq 1 ]; then
    echo "differs: $2"
    differ=1
  else
    mkdir -p "$(dirname "$to")"
    cp "$from" "$to"
    echo "updated: $2"
  fi
}

for f in BUT1.png BUT2.png C1.png C2.png D1.png D2.png HOMEBAK.jpg HOMEBAK1.png HOMEBAK2.jpg \
         ITEMBAK.png ITEMBAK2.png chat.gif splash.jpg Zelnar2.png; do
  place "$f" "zelnar2/artwork/images/$f"
done
place Torvek.png torvek/resources/Torvek.png
place artwork-contact-sheet.png docs/artwork-contact-sheet.png

if [ $check -eq 1 ] && [ $differ -eq 0 ]; then echo "redraw: committed artwork is up to date"; fi
exit $differ
