#!/usr/bin/env bash
# Starts or stops the demo vendor site: a generated deal feed, pictures, version and sold-count
# files, served by nginx on the vendor address that the build uses (ZELNAR_VENDOR_URL).
#   scripts/demosite.sh start <folder> [--count N] [--update KEY]
#                                                    generate into <folder>/www, start nginx
#   scripts/demosite.sh stop <folder>                stop the nginx of that folder
# Stop times lie a few hours to a few days ahead, so every start writes the feed anew.
# With --update KEY (an Ed25519 private key in PEM, made by the caller, never stored in the
# repository) the site announces version 3.0.0.1 and serves an update manifest signed with KEY:
# a deal browser of that version, a read-me and a note in a subfolder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
usage() { echo "usage: $0 start|stop <folder> [--count N] [--update KEY]" >&2; exit 2; }
[ $# -ge 2 ] || usage
action="$1"
mkdir -p "$2"
folder="$(cd "$2" && pwd)"
shift 2
update_key=""
generator_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --update) [ $# -ge 2 ] || usage; update_key="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    *) generator_args+=("$1"); shift ;;
  esac
done

build="${ZELNAR_BUILD_DIR:-$here/build}"
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
run="$folder/run"
conf="$run/nginx.conf"

stop_site() {
  if [ -f "$run/nginx.pid" ] && kill -0 "$(cat "$run/nginx.pid")" 2>/dev/null; then
    "$nginx_bin" -p "$run" -c "$conf" -e "$run/error.log" -s quit 2>/dev/null ||
      kill "$(cat "$run/nginx.pid")"
    for _ in $(seq 1 100); do
      [ -f "$run/nginx.pid" ] && kill -0 "$(cat "$run/nginx.pid")" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$run/nginx.pid"
}

case "$action" in
  stop)
    stop_site
    echo "demosite: stopped ($folder)"
    ;;
  start)
    # The vendor address that the programs were built with, else the default.
    url="http://127.0.0.1:18480"
    if [ -f "$build/CMakeCache.txt" ]; then
      cached="$(sed -n 's/^ZELNAR_VENDOR_URL:[A-Z]*=//p' "$build/CMakeCache.txt")"
      [ -n "$cached" ] && url="$cached"
    fi
    hostport="${url#http://}"
    hostport="${hostport%%/*}"
    host="${hostport%%:*}"
    port="${hostport##*:}"
    [ "$port" = "$hostport" ] && port=80

    generator="$build/tools/demosite/zelnar_demosite"
    next_browser="$build/tools/demosite/zelnar_demo_next_browser"
    if [ ! -x "$generator" ] || { [ -n "$update_key" ] && [ ! -x "$next_browser" ]; }; then
      [ -f "$build/CMakeCache.txt" ] || cmake --preset default -S "$here" >/dev/null
      cmake --build "$build" --target zelnar_demosite zelnar_demo_next_browser >/dev/null
    fi
    stop_site
    rm -rf "$folder/www"
    "$generator" "$folder/www" --base "$url" ${generator_args[@]+"${generator_args[@]}"} 2>/dev/null

    if [ -n "$update_key" ]; then
      www="$folder/www"
      files="$www/software/update"
      mkdir -p "$files"
      cp "$next_browser" "$files/Zelnar2"
      printf 'ZelnarII 3.0.0.1\n' >"$files/readme.txt"
      printf 'Installed by the demo update.\n' >"$files/note.txt"
      entry() {  # <file> <target>: a FILE element stating the file's size and SHA-256
        printf '  <FILE SOURCEFILE="%s/software/update/%s" TARGETFILE="%s" SHA256="%s" SIZE="%s"/>\r\n' \
          "$url" "$1" "$2" "$(sha256sum "$files/$1" | cut -d' ' -f1)" "$(stat -c %s "$files/$1")"
      }
      # VERSION is the version the manifest installs: the updater refuses one that is not after
      # its own, so an old manifest cannot be replayed.
      {
        printf '<?xml version="1.0" encoding="GBK"?>\r\n<UPDATE VERSION="3.0.0.1">\r\n'
        entry Zelnar2 Zelnar2
        entry readme.txt readme.txt
        entry note.txt 'demo\note.txt'
        printf '</UPDATE>\r\n'
      } >"$www/software/zelnar_torvek.xml"
      openssl pkeyutl -sign -rawin -inkey "$update_key" -in "$www/software/zelnar_torvek.xml" |
        base64 >"$www/software/zelnar_torvek.xml.sig"
      printf '3.0.0.1' >"$www/software/zelnar_version.php"
    fi

    mkdir -p "$run"
    user_line="# workers run as the current user"
    [ "$(id -u)" = 0 ] && user_line="user root;"
    sed -e "s|@RUN@|$run|g" -e "s|@ROOT@|$folder/www|g" -e "s|@HOST@|$host|g" \
        -e "s|@PORT@|$port|g" -e "s|@USER_LINE@|$user_line|" \
        "$here/tools/demosite/nginx.conf.in" >"$conf"
    "$nginx_bin" -p "$run" -c "$conf" -e "$run/error.log"

    for _ in $(seq 1 100); do
      if curl -fsS "$url/software/zelnar_version.php" >/dev/null 2>&1; then
        echo "demosite: serving $folder/www at $url (stop: $0 stop $folder)"
        exit 0
      fi
      sleep 0.1
    done
    echo "demosite: nginx did not answer at $url; see $run/error.log" >&2
    exit 1
    ;;
  *) usage ;;
esac
