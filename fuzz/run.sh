#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs the reply reader's for N seconds
# (default 300) on a copy of the seed corpus. Exits non-zero on a crash, hang or sanitizer report.
#   fuzz/run.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELNAR_BUILD_FUZZ=ON -DZELNAR_BUILD_TESTS=OFF -DZELNAR_LOGIC_ONLY=ON >/dev/null
cmake --build "$build" --target fuzz_reply_reader

corpus="$build/corpus/reply_reader"
mkdir -p "$corpus"
cp -n "$root"/fuzz/corpus/reply_reader/* "$corpus"/ 2>/dev/null || true
cd "$build"
./fuzz/fuzz_reply_reader -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus"
