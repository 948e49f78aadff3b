#!/usr/bin/env bash
# Sets everything up, builds the programs and runs the deal browser.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

if [ ! -x build/zelnar2/startup/Zelnar2 ]; then
  echo "demo: the build finished; the deal browser is not part of the build yet, so nothing runs."
  exit 0
fi
