#!/usr/bin/env bash
# Whole-program figures of the deal browser, each printed beside its reference from the same run:
#   1. start to the first shown main window with a warm picture cache, against the same program
#      with an empty feed: 200 deals (target: under 2x), 1000 deals (under 1.3x) and 3000 deals
#      (under 1.5x); and an offline start (its requests sent to a proxy where nothing listens, as
#      with the vendor's site stopped) showing 1000 kept deals from the same cache, against the
#      online one (target: no slower);
#   2. extra time of a cold start (empty cache) over a warm one, 200 deals from loopback nginx,
#      against curl fetching the same 200 pictures one after another, each on its own connection
#      (target: under 1.5x curl);
#   3. resident memory at the first shown main window: 1000 deals against 10 (target: under 2.5x)
#      and 3000 deals against 10 (under 1.5x);
#   3b. the floor: bench/floor's program, the least a Qt Widgets program does to paint the splash
#      and then a window of the main window's size with Chinese text, run in the same rounds; the
#      empty, 1000- and 3000-deal starts and the memory as ratios to it (targets: empty under
#      1.3x, 3000 deals under 1.6x; memory at 10 deals under 1.2x, at 3000 under 1.35x), the
#      runs' spread beside them (the noise), and where the 10-deal start's resident memory goes
#      beyond the floor's, mapping by mapping;
#   4. the wheel turned notch by notch through the whole 3000-deal grid: the slowest single notch
#      from the wheel event to its painted frame (target: under 16 ms, one frame), with the 99th
#      percentile and the median; wall-clock time and the GUI thread's own processor time, which
#      leaves out waits for other programs on a busy machine.
# The program reports its first paint and the wheel timings itself (ZELNAR_BENCH_MARK, see
# BenchMark.h), so the figures hold no polling delay. Each figure is the median of RUNS runs
# (default 5; WHEEL_RUNS for part 4, default 3).
#
# With VARIANTS="name=path/to/Zelnar2 ...", other builds of the program (each without one of the
# start-up mechanisms, say) run in the same rounds: their 1000- and 3000-deal warm starts and
# 3000-deal memory are printed beside this build's, and beside a second copy of this build,
# whose difference from the first is the noise of the run; and, round by round, each variant's
# start less the copy's, whose median and quartiles say how much a variant is slower (positive)
# with the machine's slow drifts taken out.
# Usage: bench/startup_bench.sh   (needs a display; runs under scripts/with-display.sh otherwise)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec bash "$here/scripts/with-display.sh" bash "$0" "$@"
fi
build="${ZELNAR_BUILD_DIR:-$here/build}"
runs="${RUNS:-5}"
program="$build/zelnar2/startup/Zelnar2"
floor="$build/bench/floor/zelnar_start_floor"
[ -x "$program" ] || { echo "startup_bench: build Zelnar2 first ($program)" >&2; exit 1; }
[ -x "$floor" ] || { echo "startup_bench: build zelnar_start_floor first ($floor)" >&2; exit 1; }

work="$(mktemp -d)"
site="$work/site"
cleanup() {
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" stop "$site" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Private program folders, so each kind of start has a picture cache of its own (a start with
# an empty feed empties its cache).
for kind in empty cold mem; do
  mkdir -p "$work/$kind"
  cp "$program" "$work/$kind/Zelnar2"
done
# The floor runs like a start of its own kind (it reads no feed).
mkdir -p "$work/floor"
cp "$floor" "$work/floor/Zelnar2"

site_with() {  # site_with <deals>
  ZELNAR_BUILD_DIR="$build" bash "$here/scripts/demosite.sh" start "$site" --count "$1" >/dev/null
}

# One start of the copy in folder <kind>: prints "<ms to first paint> <resident kB>".
start_once() {
  local t0 line shown rss
  t0="$(date +%s%N)"
  # shellcheck disable=SC2086  # START_PREFIX is a command and its words
  ZELNAR_BENCH_MARK=quit timeout 300 ${START_PREFIX:-} "$work/$1/Zelnar2" 2>"$work/err" >/dev/null || true
  line="$(grep -m1 '^zelnar-bench: shown' "$work/err" || true)"
  [ -n "$line" ] || { echo "startup_bench: no window was shown; stderr:" >&2; cat "$work/err" >&2; exit 1; }
  shown="$(echo "$line" | awk '{print $3}')"
  rss="$(echo "$line" | awk '{print $5}')"
  echo "$(( (shown - t0) / 1000000 )) $rss"
}

spread() {  # spread <file>: (third quartile - first quartile) / median, in per cent
  sort -n "$1" | awk '{a[NR]=$1} END {q1=a[int((NR+3)/4)]; q3=a[int((3*NR+1)/4)];
    m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; if (m>0) printf "%.0f", 100*(q3-q1)/m}'
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }

# The machine may be shared: each round runs every contestant once, one after the other, so a
# burst of outside load falls on all of them alike; the medians of the rounds are compared.

# 1. Warm starts against an empty feed (each start gets its feed file put in place), and
# 2. a cold start against curl. The site holds 3000 deals; the shorter feeds are its first deals.
site_with 3000
feed="$site/www/software/zelnar2_items.php"
cp "$feed" "$work/feed3000"
cut_feed() {  # cut_feed <deals>: the first <deals> deals of the full feed
  LC_ALL=C awk -v n="$1" '{ print } /<\/item>/ { if (++k == n) { print "</items>\r"; exit } }' \
    "$work/feed3000"
}
for n in 10 200 1000; do cut_feed "$n" >"$work/feed$n"; done
for n in 200 1000 3000; do mkdir -p "$work/warm$n"; cp "$program" "$work/warm$n/Zelnar2"; done
for n in 200 1000 3000; do cp "$work/feed$n" "$feed"; start_once "warm$n" >/dev/null; done  # caches
# The offline start: the 1000-deal folder's cache and kept feed, no vendor to be reached (port 1
# of loopback: nothing listens there).
cp -r "$work/warm1000" "$work/offline1000"
offline="env http_proxy=http://127.0.0.1:1"
# Variants, and this build again as the noise's yardstick: a folder per variant and feed size.
variants=()
if [ -n "${VARIANTS:-}" ]; then
  read -r -a variants <<<"same=$program $VARIANTS"
  for v in "${variants[@]}"; do
    name="${v%%=*}"
    [ -x "${v#*=}" ] || { echo "startup_bench: no program for variant $name: ${v#*=}" >&2; exit 1; }
    mkdir -p "$work/v-$name-empty"
    cp "${v#*=}" "$work/v-$name-empty/Zelnar2"
    : >"$work/v-$name-empty.ms"
    for n in 1000 3000; do
      mkdir -p "$work/v-$name-$n"
      cp "${v#*=}" "$work/v-$name-$n/Zelnar2"
      cp "$work/feed$n" "$feed"
      start_once "v-$name-$n" >/dev/null
      : >"$work/v-$name-$n.ms"
      : >"$work/v-$name-$n.rss"
    done
  done
fi
for f in empty warm200 warm1000 warm3000 offline1000 cold curl floor; do : >"$work/$f.ms"; done
mapfile -t urls < <(grep -o '<imagefile>[^<]*</imagefile>' "$work/feed200" |
                     sed -e 's|<imagefile>||' -e 's|</imagefile>||' -e 's|$|_250x250.jpg|')
curl_args=()
for u in "${urls[@]}"; do curl_args+=(-o /dev/null "$u"); done
for i in $(seq 1 "$runs"); do
  : >"$feed"
  start_once floor | awk '{print $1}' >>"$work/floor.ms"
  start_once empty | awk '{print $1}' >>"$work/empty.ms"
  count=${#variants[@]}
  for k in $(seq 0 $((count - 1))); do
    v="${variants[$(( (k + i) % count ))]}"
    start_once "v-${v%%=*}-empty" | awk '{print $1}' >>"$work/v-${v%%=*}-empty.ms"
  done
  for n in 200 1000 3000; do
    cp "$work/feed$n" "$feed"
    start_once "warm$n" | awk '{print $1}' >>"$work/warm$n.ms"
    if [ "$n" = 1000 ]; then
      START_PREFIX="$offline" start_once offline1000 | awk '{print $1}' >>"$work/offline1000.ms"
    fi
    [ "$n" = 200 ] && continue
    # Each round starts the variants one further along, so none is always the first or last.
    count=${#variants[@]}
    for k in $(seq 0 $((count - 1))); do
      v="${variants[$(( (k + i) % count ))]}"
      start_once "v-${v%%=*}-$n" >"$work/last"
      awk '{print $1}' "$work/last" >>"$work/v-${v%%=*}-$n.ms"
      awk '{print $2}' "$work/last" >>"$work/v-${v%%=*}-$n.rss"
    done
  done
  # Cold start (cache emptied) and curl fetching the same 200 pictures, one connection each.
  cp "$work/feed200" "$feed"
  rm -rf "$work/cold/image"
  start_once cold | awk '{print $1}' >>"$work/cold.ms"
  t0="$(ms_now)"
  curl -sf -H 'Connection: close' "${curl_args[@]}"
  echo $(( $(ms_now) - t0 )) >>"$work/curl.ms"
done
empty_ms="$(median <"$work/empty.ms")"
warm_ms="$(median <"$work/warm200.ms")"
warm1000_ms="$(median <"$work/warm1000.ms")"
warm3000_ms="$(median <"$work/warm3000.ms")"
cold_ms="$(median <"$work/cold.ms")"
curl_ms="$(median <"$work/curl.ms")"
extra_ms="$(awk -v c="$cold_ms" -v w="$warm_ms" 'BEGIN { print c - w }')"

# 3. Resident memory with 1000 and 3000 deals against 10 (warm caches), round by round.
: >"$work/rss10" ; : >"$work/rss1000" ; : >"$work/rss3000" ; : >"$work/rssfloor"
for n in 10 1000 3000; do cp "$work/feed$n" "$feed"; start_once mem >/dev/null; done
for i in $(seq 1 "$runs"); do
  start_once floor | awk '{print $2}' >>"$work/rssfloor"
  for n in 10 1000 3000; do
    cp "$work/feed$n" "$feed"
    start_once mem | awk '{print $2}' >>"$work/rss$n"
  done
done
rss10="$(median <"$work/rss10")"
rss1000="$(median <"$work/rss1000")"
rss3000="$(median <"$work/rss3000")"
rssfloor="$(median <"$work/rssfloor")"
# 3c. Where the 10-deal start's memory goes beyond the floor's: one more start of each with its
# memory map saved at the first frame, resident kB summed per mapping (a library or font by its
# file name, the heap, anonymous memory).
cp "$work/feed10" "$feed"
for kind in mem floor; do
  ZELNAR_BENCH_SMAPS="$work/smaps-$kind" start_once "$kind" >/dev/null
done
resident_by_mapping() {  # <smaps file>: "<kB> <mapping>" per mapping name
  awk '/^[0-9a-f]+-[0-9a-f]+ / { n = ($6 == "") ? "[anon]" : $6; sub(/.*\//, "", n); next }
       /^Rss:/ { kb[n] += $2 }
       END { for (k in kb) print kb[k], k }' "$1"
}
resident_by_mapping "$work/smaps-mem" >"$work/map-mem"
resident_by_mapping "$work/smaps-floor" >"$work/map-floor"
floor_ms="$(median <"$work/floor.ms")"

# 4. The wheel through the whole 3000-deal grid (WHEEL_RUNS=0 leaves it out).
cp "$work/feed3000" "$feed"
: >"$work/wheel"
for i in $(seq 1 "${WHEEL_RUNS:-3}"); do
  ZELNAR_BENCH_MARK=wheel timeout 900 "$work/warm3000/Zelnar2" 2>"$work/err" >/dev/null || true
  grep -m1 '^zelnar-bench: wheel' "$work/err" >>"$work/wheel" ||
    { echo "startup_bench: no wheel figures; stderr:" >&2; cat "$work/err" >&2; exit 1; }
done
wheel_field() {  # wheel_field <name>: median over the runs, in ms
  awk -v f="$1" '{ for (i = 1; i < NF; ++i) if ($i == f) print $(i + 1) / 1000 }' "$work/wheel" |
    median
}
steps="$(awk '{print $4}' "$work/wheel" | head -1)"

echo
echo "start-up to the first shown main window (median of $runs runs)"
printf '  %-44s %8s ms\n' "empty feed (reference)" "$empty_ms"
for n in 200 1000 3000; do
  ms="$(median <"$work/warm$n.ms")"
  case "$n" in 200) target=2 ;; 1000) target=1.3 ;; 3000) target=1.5 ;; esac
  printf '  %-44s %8s ms  %6s x   (target < %s)\n' "$n deals, warm cache" "$ms" \
    "$(ratio "$ms" "$empty_ms")" "$target"
done
if [ -s "$work/offline1000.ms" ]; then
  offline_ms="$(median <"$work/offline1000.ms")"
  printf '  %-44s %8s ms  %6s x   (target <= 1, against 1000 deals online)\n' \
    "1000 kept deals, offline (site stopped)" "$offline_ms" "$(ratio "$offline_ms" "$warm1000_ms")"
fi
echo "cold start over warm start, 200 pictures from loopback nginx"
printf '  %-44s %8s ms\n' "Zelnar2: cold $cold_ms ms - warm $warm_ms ms" "$extra_ms" \
  "curl, ${#urls[@]} pictures, one connection each" "$curl_ms"
printf '  %-44s %8s x   (target < 1.5)\n' "ratio" "$(ratio "$extra_ms" "$curl_ms")"
echo "resident memory at the first shown main window (median of $runs runs)"
printf '  %-44s %8s kB\n' "10 deals (reference)" "$rss10"
printf '  %-44s %8s kB  %6s x   (target < 2.5)\n' "1000 deals" "$rss1000" "$(ratio "$rss1000" "$rss10")"
printf '  %-44s %8s kB  %6s x   (target < 1.5)\n' "3000 deals" "$rss3000" "$(ratio "$rss3000" "$rss10")"
echo "against the floor: a bare Qt Widgets program painting the splash, then the window (median of $runs runs)"
printf '  %-44s %8s ms\n' "floor, first frame" "$floor_ms"
printf '  %-44s %8s ms  %6s x   (target < 1.3)\n' "empty feed" "$empty_ms" "$(ratio "$empty_ms" "$floor_ms")"
printf '  %-44s %8s ms  %6s x\n' "1000 deals, warm cache" "$warm1000_ms" "$(ratio "$warm1000_ms" "$floor_ms")"
printf '  %-44s %8s ms  %6s x   (target < 1.6)\n' "3000 deals, warm cache" "$warm3000_ms" "$(ratio "$warm3000_ms" "$floor_ms")"
printf '  %-44s %8s kB\n' "floor, resident memory" "$rssfloor"
printf '  %-44s %8s kB  %6s x   (target < 1.2)\n' "10 deals" "$rss10" "$(ratio "$rss10" "$rssfloor")"
printf '  %-44s %8s kB  %6s x   (target < 1.35)\n' "3000 deals" "$rss3000" "$(ratio "$rss3000" "$rssfloor")"
echo "  noise: the runs' interquartile spread, floor $(spread "$work/floor.ms") %," \
  "empty $(spread "$work/empty.ms") %, 3000 deals $(spread "$work/warm3000.ms") %;" \
  "memory: floor $(spread "$work/rssfloor") %, 10 deals $(spread "$work/rss10") %"
echo "  where 10 deals take more than the floor (one start each; resident kB per mapping):"
printf '  %10s %10s %10s  %s\n' "more" "10 deals" "floor" "mapping"
awk 'FNR == NR { floor[$2] = $1; next } { deals[$2] = $1 }
     END { for (k in floor) if (!(k in deals)) deals[k] = 0
           for (k in deals) printf "%d %d %d %s\n", deals[k] - floor[k], deals[k], floor[k], k }' \
  "$work/map-floor" "$work/map-mem" >"$work/map-more"
sort -k1,1nr "$work/map-more" |
  awk '$1 >= 100 && ++n <= 14 { printf "  %10d %10d %10d  %s\n", $1, $2, $3, $4 }'
awk '{ more += $1; deals += $2; floor += $3 }
     END { printf "  %10d %10d %10d  %s\n", more, deals, floor, "(all)" }' "$work/map-more"
if [ ${#variants[@]} -gt 0 ]; then
  # Against "same", this build again in the same rotation: the first row's spread of the two
  # copies' runs is the noise.
  s1="$(median <"$work/v-same-1000.ms")"
  s3="$(median <"$work/v-same-3000.ms")"
  sr="$(median <"$work/v-same-3000.rss")"
  echo "variants, warm starts in the same rounds (median of $runs runs; \"same\" is this build again)"
  echo "  noise: this build against its copy $(ratio "$warm1000_ms" "$s1") x (1000) and" \
    "$(ratio "$warm3000_ms" "$s3") x (3000); the copy's interquartile spread" \
    "$(spread "$work/v-same-1000.ms") % (1000) and $(spread "$work/v-same-3000.ms") % (3000)"
  # Round by round, each variant's start less the copy's start of the same round: slow drifts of
  # the machine's load fall on both, so the median of these differences is sharper than the
  # difference of the medians. Its interquartile range is printed beside it.
  paired() {  # paired <variant> <deals>: "median [first quartile, third quartile]" in ms
    paste "$work/v-$1-$2.ms" "$work/v-same-$2.ms" | awk '{print $1 - $2}' | sort -n |
      awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2;
        printf "%+g [%+g,%+g]", m, a[int((NR+3)/4)], a[int((3*NR+1)/4)]}'
  }
  printf '  %-14s %7s %8s %8s %8s %8s %8s %12s %8s   %s\n' "variant" "empty" "1000 ms" "vs same" \
    "/empty" "3000 ms" "vs same" "3000 RSS kB" "vs same" "paired ms: 1000 | 3000"
  for v in "${variants[@]}"; do
    name="${v%%=*}"
    me="$(median <"$work/v-$name-empty.ms")"
    m1="$(median <"$work/v-$name-1000.ms")"
    m3="$(median <"$work/v-$name-3000.ms")"
    r3="$(median <"$work/v-$name-3000.rss")"
    printf '  %-14s %7s %8s %8s %8s %8s %8s %12s %8s   %s | %s\n' "$name" "$me" "$m1" \
      "$(ratio "$m1" "$s1")" "$(ratio "$m1" "$me")/$(ratio "$m3" "$me")" "$m3" "$(ratio "$m3" "$s3")" \
      "$r3" "$(ratio "$r3" "$sr")" "$(paired "$name" 1000)" "$(paired "$name" 3000)"
  done
fi
[ -s "$work/wheel" ] || exit 0
echo "wheel through the whole 3000-deal grid, $steps notches (median of ${WHEEL_RUNS:-3} runs)"
printf '  %-44s %8s ms   (target < 16, one frame)\n' "slowest notch, event to painted frame" \
  "$(wheel_field slowest_us)"
printf '  %-44s %8s ms\n' "99th percentile" "$(wheel_field p99_us)" \
  "median" "$(wheel_field median_us)" \
  "slowest notch, GUI thread processor time" "$(wheel_field cpu_slowest_us)" \
  "99th percentile, processor time" "$(wheel_field cpu_p99_us)"
