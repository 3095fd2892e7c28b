#!/usr/bin/env bash
# Installs the Debian 12 packages the client needs to build, test and run.
# Run as root; does nothing when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev
    libqt6sql6-sqlite libsqlite3-dev libgl-dev libx11-dev libxss-dev libxcb1-dev libxcb-shm0-dev
    qtkeychain-qt6-dev libsecret-1-0 qt6-translations-l10n
    python3 xvfb xauth fonts-wqy-microhei
    trayer xdotool openbox qt6-image-formats-plugins
    dbus-daemon
    # Package checks: the desktop entry, the AppStream metainfo and the .deb.
    desktop-file-utils appstream lintian
    # Real desktop services the tests start headless: a notification daemon,
    # a Secret Service, and a wlroots compositor with the screenshot portal
    # (the wlroots back end takes its pictures with grim; the portal offers
    # screenshots only beside a back end for its permission dialogs, here
    # the GTK one; qt6-wayland draws the test's windows on the compositor).
    dunst gnome-keyring libsecret-tools
    sway grim xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk qt6-wayland
    # The Wayland idle notifications (ext-idle-notify-v1): the client library,
    # the code generator and the protocol files; the test's own compositor
    # uses the server library of libwayland-dev.
    libwayland-dev libwayland-bin wayland-protocols
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
