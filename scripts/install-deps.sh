#!/usr/bin/env bash
# Installs every Debian package the client, its tools and its tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libbrotli-dev libsodium-dev
  libzip-dev libpng-dev libidn2-dev libicu-dev libx11-dev libxft-dev libxtst-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  chromium xvfb xauth openbox xdotool x11-utils fonts-dejavu-core minisign zip unzip tinyproxy openssl python3
  # The tests' desktop session: a bus of their own with a fake settings portal on it.
  dbus-daemon python3-dbus python3-gi
  # Window managers that desktops ship, for the tests of keyboard focus under each.
  mutter metacity xfwm4 icewm
  # The fuzz targets: libFuzzer and the sanitizers' runtimes come with clang; llvm brings the
  # symbolizer that puts source lines into sanitizer reports.
  clang-16 libclang-rt-16-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
