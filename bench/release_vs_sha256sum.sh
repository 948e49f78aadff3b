#!/usr/bin/env bash
# zelnar-release publish next to sha256sum on the same file, in the same run, alternating. A
# publish of a release whose file the site already stores reads and hashes it once and writes
# nothing of it: that is the hashing the target is about (at least 0.8x sha256sum's speed). A
# first publish also copies the file into the site, hashing it again as it copies. Prints each
# run's seconds, the medians as MiB/s, and the tool's peak resident memory (GNU time) for a small
# and the large file, so that flat memory shows.
#
# Builds nothing: first `cmake --preset ci && cmake --build --preset ci --target zelnar_release`
# (or any build folder that holds tools/release/zelnar-release).
#   bench/release_vs_sha256sum.sh [build-dir] [runs] [size-MiB]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-${ZELNAR_BUILD_DIR:-$root/build-ci}}"
runs="${2:-5}"
size_mib="${3:-256}"
tool="$build/tools/release/zelnar-release"
[ -x "$tool" ] || { echo "missing $tool: build zelnar_release first" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
public="$("$tool" keygen "$work/vendor.pem" | sed 's/^-DZELNAR_UPDATE_KEY=//')"
mkdir -p "$work/big" "$work/small"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/big/data.bin"
head -c $((16 * 1024 * 1024)) /dev/urandom >"$work/small/data.bin"

n=0
publish() {  # <folder> <site>: a new version each time; prints seconds, then peak KiB
  n=$((n + 1))
  /usr/bin/time -f "%e %M" -o "$work/time" "$tool" publish --key "$work/vendor.pem" \
    --public-key "$public" --version "$(printf "1.%03d" "$n")" --from "$1" --site "$2" \
    --url http://127.0.0.1 >/dev/null
  cat "$work/time"
}
seconds() { /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null; cat "$work/time"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
rate() { awk -v s="$1" -v m="$size_mib" 'BEGIN { printf "%.0f", (s > 0 ? m / s : 0) }'; }

# Warm the page cache, so that every contender reads from memory.
cat "$work/big/data.bin" >/dev/null
first=$(publish "$work/big" "$work/site")
echo "file: $size_mib MiB; first publish (hash, copy while hashing again): ${first% *} s"
ours=() refs=()
for run in $(seq 1 "$runs"); do
  t=$(publish "$work/big" "$work/site")
  ours+=("${t% *}")
  big_kb=${t#* }
  refs+=("$(seconds sha256sum "$work/big/data.bin")")
  echo "run $run: publish ${ours[-1]} s, sha256sum ${refs[-1]} s"
done
small=$(publish "$work/small" "$work/site-small")
o=$(median "${ours[@]}")
r=$(median "${refs[@]}")
echo "median: publish $(rate "$o") MiB/s, sha256sum $(rate "$r") MiB/s" \
  "(ratio $(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.2f", (o > 0 ? r / o : 0) }'))"
echo "peak resident memory of publish: ${small#* } KiB for 16 MiB, $big_kb KiB for $size_mib MiB"
