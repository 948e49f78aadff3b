#!/usr/bin/env bash
# Installs the programs for the current user, without root: the program folder, where the picture
# cache and the updater write, goes to ~/.local/opt/zelnar2 (or the folder given), the launcher
# entries, icons and the software centres' metainfo to ~/.local/share (XDG_DATA_HOME), where the
# desktop looks for them.
#   scripts/install-user.sh [build folder (default: build)] [program folder]
# Build first: cmake --preset default && cmake --build --preset default
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
prefix="${2:-$HOME/.local/opt/zelnar2}"
data="${XDG_DATA_HOME:-$HOME/.local/share}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "install-user: no build in $build; build first (cmake --preset default && cmake --build --preset default)" >&2
  exit 1
fi
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
cmake --install "$build" --prefix "$prefix" --component program
# The programs just installed are what the folder holds now: the version an earlier update noted
# speaks of other files (the deal browser notes its own at its next start).
rm -f "$prefix/version.note"

# A launcher entry's Exec holds the program's path quoted: within the quotes ", `, $ and \ are
# escaped, then every \ once more for the entry's own string rules, and % is doubled.
exec_path() {
  local p="$1"
  p="${p//\\/\\\\}"
  p="${p//\"/\\\"}"
  p="${p//\`/\\\`}"
  p="${p//\$/\\\$}"
  p="${p//\\/\\\\}"
  p="${p//%/%%}"
  printf '%s' "$p"
}

mkdir -p "$data/applications" "$data/icons/hicolor/48x48/apps" "$data/metainfo"
for entry in Zelnar2:Zelnar2 Torvek:torvek; do
  name="${entry%%:*}"
  program="${entry##*:}"
  [ -x "$prefix/$program" ] || continue
  exec_line="Exec=\"$(exec_path "$prefix/$program")\""
  # Only the Exec line names the folder; the rest of the template is copied as it is.
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      Exec=*) printf '%s\n' "$exec_line" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done <"$root/tools/desktop/$name.desktop.in" >"$data/applications/$name.desktop"
done
install -m 0644 "$root/zelnar2/artwork/images/Zelnar2.png" "$data/icons/hicolor/48x48/apps/zelnar2.png"
install -m 0644 "$root/torvek/resources/Torvek.png" "$data/icons/hicolor/48x48/apps/torvek.png"
install -m 0644 "$root/tools/desktop/Zelnar2.metainfo.xml" "$data/metainfo/org.zelnar.Zelnar2.metainfo.xml"

# Desktops that keep caches of entries and icons pick the new ones up at once.
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true

echo "install-user: program folder $prefix"
echo "install-user: launcher entries in $data/applications"
