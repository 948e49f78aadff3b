#!/usr/bin/env bash
# Opening a deal, measured in one process on a real display (see popup_bench.cpp):
#   1. click to the popup's first paint against an empty window of its size (target: under 3x);
#   2. CPU time with one popup open against none over PERIOD_MS (default 20000; target: the
#      popup adds under 1 % of one core).
# Usage: bench/popup_bench.sh [rounds] [period ms]   (runs under scripts/with-display.sh if there
# is no display). The proxy points at a loopback port where nothing listens, so the sold-count
# request is refused at once and the figure holds no network time.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec bash "$here/scripts/with-display.sh" bash "$0" "$@"
fi
build="${ZELNAR_BUILD_DIR:-$here/build-bench}"
program="$build/bench/popup_bench"
[ -x "$program" ] || { echo "popup_bench: build the popup_bench target first ($program)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/runtime"
chmod 700 "$work/runtime"
POPUP_BENCH_FOLDER="$work/program" XDG_RUNTIME_DIR="$work/runtime" \
  http_proxy="http://127.0.0.1:${POPUP_BENCH_PROXY_PORT:-18691}" \
  "$program" "${1:-15}" "${2:-${PERIOD_MS:-20000}}"
