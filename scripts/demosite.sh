#!/usr/bin/env bash
# Starts or stops the demo vendor site: a generated deal feed, pictures, version and sold-count
# files, served by nginx on the vendor address that the build uses (ZELNAR_VENDOR_URL).
#   scripts/demosite.sh start <folder> [--count N] [--update KEY PUBLIC]
#                                                    generate into <folder>/www, start nginx
#   scripts/demosite.sh stop <folder>                stop the nginx of that folder
# Stop times lie a few hours to a few days ahead, so every start writes the feed anew.
# With --update KEY PUBLIC (the vendor's private key file, made by the caller with
# `zelnar-release keygen`, never stored in the repository, and its public key) the site
# publishes release 3.0.0.1 with zelnar-release: a deal browser of that version, a read-me and a
# note in a subfolder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
usage() { echo "usage: $0 start|stop <folder> [--count N] [--update KEY PUBLIC]" >&2; exit 2; }
[ $# -ge 2 ] || usage
action="$1"
mkdir -p "$2"
folder="$(cd "$2" && pwd)"
shift 2
update_key=""
update_public=""
generator_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --update)
      [ $# -ge 3 ] || usage
      update_key="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
      update_public="$3"
      shift 3 ;;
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
    release_tool="$build/tools/release/zelnar-release"
    if [ ! -x "$generator" ] ||
       { [ -n "$update_key" ] && { [ ! -x "$next_browser" ] || [ ! -x "$release_tool" ]; }; }; then
      [ -f "$build/CMakeCache.txt" ] || cmake --preset default -S "$here" >/dev/null
      cmake --build "$build" --target zelnar_demosite zelnar_demo_next_browser zelnar_release \
        >/dev/null
    fi
    stop_site
    rm -rf "$folder/www"
    "$generator" "$folder/www" --base "$url" ${generator_args[@]+"${generator_args[@]}"} 2>/dev/null

    if [ -n "$update_key" ]; then
      # The vendor's build of release 3.0.0.1, published as a vendor publishes one. The site's
      # version reply is the release's from here on, not the generator's.
      release="$folder/release-3.0.0.1"
      rm -rf "$release"
      mkdir -p "$release/demo"
      cp "$next_browser" "$release/Zelnar2"
      printf 'ZelnarII 3.0.0.1\n' >"$release/readme.txt"
      printf 'Installed by the demo update.\n' >"$release/demo/note.txt"
      rm -f "$folder/www/software/zelnar_version.php"
      "$release_tool" publish --key "$update_key" --public-key "$update_public" \
        --version 3.0.0.1 --from "$release" --site "$folder/www" --url "$url"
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
