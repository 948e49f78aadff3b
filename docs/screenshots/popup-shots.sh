#!/usr/bin/env bash
# Screenshots of the deal detail popup under Xvfb, taken by the popup's end-to-end test as it runs
# the real program against its scripted vendor server:
#   popup-in-stock.png         a deal in stock, its count refreshed by the click
#   popup-sold-out.png         a deal whose refreshed count reached its stock
#   popup-after-stop-time.png  a deal that ended 14 minutes ago: the countdown counts up
# Usage: docs/screenshots/popup-shots.sh [output folder]   (default: this folder)
# Needs the ci build (cmake --preset ci; cmake --build --preset ci --target e2e_popup_e2e_test).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(cd "${1:-$(dirname "$0")}" && pwd)"
build="${ZELNAR_BUILD_DIR:-$here/build-ci}"
ZELNAR_SCREENSHOT_DIR="$out" bash "$here/scripts/with-display.sh" \
  "$build/tests/e2e/e2e_popup_e2e_test" --gtest_filter='*ClickRefreshesTheCount*'
echo "popup-shots: wrote $out/popup-in-stock.png, popup-sold-out.png, popup-after-stop-time.png"
