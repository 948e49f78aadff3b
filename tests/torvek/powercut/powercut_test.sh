#!/usr/bin/env bash
# A power cut during and after the recovery of a killed update. On a small btrfs image mounted
# with a long commit interval, so that only what was synced is on the image: an update's commit
# is killed after each of its renames, a start completes it, and the image is copied while still
# mounted just before that start and just after it; a copy is the disk as a power cut would leave
# it. Each copy, mounted and started again, must hold the old release or the new one whole: never
# files of both, never a version note that says new over an old file.
# Needs root and loop devices; skipped (77) without them.
set -euo pipefail
powercut=$1

skip() { echo "SKIPPED: $*"; exit 77; }

# Whatever the file system: the start syncs the subfolder whose file the killed run renamed
# (lib/data.bin, the second rename) before it removes the record. btrfs on some kernels hides a
# missing sync by committing everything at the first folder sync; the trace does not.
if command -v strace >/dev/null; then
  plain=$(mktemp -d)
  "$powercut" setup "$plain"
  "$powercut" commit "$plain" 2
  # (LeakSanitizer cannot run under a tracer: it is turned off for the traced start alone.)
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    strace -o "$plain.trace" -e trace=openat,fsync,unlinkat "$powercut" start "$plain"
  if ! awk '/^openat\(.*"lib"/ { lib[$NF + 0] = 1 }
            /^fsync\(/ { if ((substr($0, 7) + 0) in lib) synced = 1 }
            /^unlinkat\(.*"update.record"/ { ok = synced; exit }
            END { exit ok ? 0 : 1 }' "$plain.trace"; then
    echo "FAIL: the start removed the record before it synced lib/"
    cat "$plain.trace"
    exit 1
  fi
  echo "ok: lib/ synced before the record went"
  rm -rf "$plain" "$plain.trace"
fi

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a file system image"
command -v mkfs.btrfs >/dev/null || skip "mkfs.btrfs is not installed"

work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 200M "$work/disk.img"
mkfs.btrfs -q "$work/disk.img" >/dev/null
mount -o loop,commit=300 "$work/disk.img" "$mnt" 2>/dev/null || skip "cannot mount a loop device here"

stops=(1 2 3)
for n in "${stops[@]}"; do
  mkdir "$mnt/app$n"
  "$powercut" setup "$mnt/app$n"
done
for n in "${stops[@]}"; do
  "$powercut" commit "$mnt/app$n" "$n"
  cp --sparse=always "$work/disk.img" "$work/cut-$n-before-start.img"
  "$powercut" start "$mnt/app$n"
  state=$("$powercut" state "$mnt/app$n")
  [ "$state" = new ] || { echo "FAIL: after rename $n, the start left '$state'"; exit 1; }
  cp --sparse=always "$work/disk.img" "$work/cut-$n-after-start.img"
done
umount "$mnt"

failed=0
for n in "${stops[@]}"; do
  for when in before-start after-start; do
    img=$work/cut-$n-$when.img
    mount -o loop "$img" "$mnt"
    "$powercut" start "$mnt/app$n"
    state=$("$powercut" state "$mnt/app$n")
    umount "$mnt"
    rm -f "$img"
    if [ "$state" = old ] || [ "$state" = new ]; then
      echo "ok: killed after rename $n, cut $when: $state"
    else
      echo "FAIL: killed after rename $n, cut $when: $state"
      failed=1
    fi
  done
done
exit $failed
