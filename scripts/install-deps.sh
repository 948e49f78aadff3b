#!/usr/bin/env bash
# Installs every Debian package that the programs, their tests, benchmarks and tools need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl-dev libxml2-dev zlib1g-dev libjpeg-dev libxcb1-dev
  # the toolkit's own texts (the buttons of its boxes) in Chinese, built into both programs
  qt6-translations-l10n
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  nginx-light tinyproxy curl xvfb xauth openbox x11-utils xdotool imagemagick
  # a Wayland compositor with Xwayland for the desktop test; launcher and metainfo checks
  weston xwayland qt6-wayland desktop-file-utils appstream
  # a real accessibility bus and a screen reader's client library for the accessibility test
  dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # Chinese faces for the artwork and the windows
  fonts-wqy-zenhei fonts-noto-cjk
  # the power-cut check of an update's recovery: a btrfs image, and a trace of its syncs
  btrfs-progs strace
  # the suite runs a second time under a locale that writes decimals with a comma
  locales
)

# The comma locale of that second run, generated once.
comma_locale() {
  if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then return 0; fi
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
else
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
comma_locale
