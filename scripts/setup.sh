#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs everything dazi needs to build, run and test on Debian 12. Safe to run again.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
    qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite libxlsxwriter-dev
    libjpeg62-turbo-dev libfontconfig-dev libpng-dev
    fonts-wqy-zenhei qt6-translations-l10n
    ibus-table-wubi libsqlite3-dev libzip-dev rime-data-pinyin-simp
    fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6 ibus dbus xdotool
    libbenchmark-dev
    xvfb xauth libxcb1-dev libxcb-damage0-dev libxcb-xtest0-dev
    clang-format clang-tidy
    poppler-utils unzip
    clang libclang-rt-14-dev
    dpkg-dev file lintian desktop-file-utils appstream
    acl passwd util-linux
    postgresql-15 libqt6sql6-psql libpq-dev
    iproute2 avahi-daemon
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
