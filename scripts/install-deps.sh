#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Keyfort need.
# As root it runs apt-get itself; otherwise it prints the one command to run.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libgl-dev
    libx11-dev libxtst-dev libxext-dev libxkbcommon-dev
    xvfb openbox xdotool x11-utils x11-xkb-utils xauth trayer
    poppler-utils desktop-file-utils fonts-dejavu-core
    dpkg-dev file appstream dosfstools
    # Databases on FAT and exFAT sticks are tested on volumes mounted through FUSE.
    fusefat exfat-fuse exfatprogs
    # The package test runs Debian's package checker on the .deb.
    lintian
    # Learning from the browser reads it through the accessibility bus (AT-SPI2)
    # of the session D-Bus; the browser tests run under dbus-run-session.
    dbus dbus-bin at-spi2-core
    # Which pages belong to an entry's site: the public suffix list.
    libpsl-dev publicsuffix
    clang-format git
)
if [ "${KEYFORT_WITH_BENCH:-0}" = 1 ]; then
    PACKAGES+=(libbotan-2-dev time)
fi
if [ "${KEYFORT_WITH_FUZZ:-0}" = 1 ]; then
    PACKAGES+=(clang libclang-rt-14-dev)
fi
if [ "${KEYFORT_WITH_BROWSER:-1}" = 1 ]; then
    PACKAGES+=(chromium firefox-esr)
    # The browser tests' headless Wayland desktop: sway with XWayland (xhost lets
    # root's clients in), Qt's Wayland platform, and the test's virtual pointer.
    PACKAGES+=(sway xwayland x11-xserver-utils qt6-wayland libwayland-dev libwayland-bin)
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The browser extension's tests run under Node, and npm installs their tools;
# a Node installed otherwise (with its own npm) serves as well as Debian's.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
else
    echo "Keyfort needs these packages. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
