#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs one of them (reply_reader, the
# default, or feed) for N seconds (default 300) on a copy of its seed corpus. Exits non-zero on a
# crash, hang or sanitizer report.
#   fuzz/run.sh [seconds] [reply_reader|feed]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
target="${2:-reply_reader}"
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELNAR_BUILD_FUZZ=ON -DZELNAR_BUILD_TESTS=OFF -DZELNAR_LOGIC_ONLY=ON >/dev/null
cmake --build "$build" --target "fuzz_$target"

corpus="$build/corpus/$target"
mkdir -p "$corpus"
cp -n "$root/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
cd "$build"
"./fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus"
