#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, then builds the logic tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer and runs them, and the threaded ones
# under ThreadSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

# The map names every code folder, and no library needs one that needs it back.
echo "== the house against its map"
python3 scripts/check_house.py

echo "== build (warnings are errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"

# Launchers and software centres read these files; their own validators check them.
echo "== launcher entries and metainfo"
desktop-file-validate build-ci/tools/desktop/Zelnar2.desktop build-ci/tools/desktop/Torvek.desktop
appstreamcli validate --no-net tools/desktop/Zelnar2.metainfo.xml

echo "== all tests"
status=0
bash scripts/with-display.sh ctest --preset ci -j "$jobs" || status=1

# Number and date texts follow the user's regional settings; a test that only holds where the
# decimal separator is "." is a test fault.
echo "== all tests again under a comma locale (de_DE.UTF-8)"
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 LANGUAGE= \
  bash scripts/with-display.sh ctest --preset ci -j "$jobs" || status=1

echo "== logic tests under ASan and UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs" || status=1

# The feed request's thread and the parse, the anti-freeze, the update's hashing thread and the
# instance name's races, under ThreadSanitizer.
echo "== threaded logic tests under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --preset tsan -j "$jobs" || status=1

if [ "$status" -ne 0 ]; then
  echo "TESTS FAILED"
fi
exit "$status"
