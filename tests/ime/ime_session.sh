#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one scenario script against the probe under a private X server and D-Bus with a real input
# method. Usage: ime_session.sh fcitx5|ibus PROBE [WBHELP]
# Exits 77 (skipped) with one line where the input method cannot be started here.
set -u
method=$1
probe=$2
table=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIP: $*"
    exit 77
}

case $method in
    fcitx5) needed=(fcitx5 fcitx5-remote) ;;
    ibus) needed=(ibus-daemon ibus) ;;
    *) echo "unknown input method $method"; exit 2 ;;
esac
for tool in "${needed[@]}" Xvfb xdotool dbus-run-session; do
    command -v "$tool" >/dev/null 2>&1 || skip "$method: $tool is not installed"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The server takes the first free display number itself and writes it to us once it accepts
# connections: a number picked here and then handed to it could be taken by another test between
# the two (ctest runs both input methods at once).
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log"; }
xvfb=$XVFB_PID
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
number=""
read -r -t 20 number <&"${XVFB[0]}"
[[ $number =~ ^[0-9]+$ ]] || skip "$method: Xvfb did not start ($(tail -1 "$work/xvfb.log"))"
display=":$number"

export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export LANG=zh_CN.UTF-8 LC_ALL=C.UTF-8
# Everything here is driven through the X server above, whatever platform the caller asked for
# (the suite may run with QT_QPA_PLATFORM=offscreen, or in a Wayland session).
export QT_QPA_PLATFORM=xcb GDK_BACKEND=x11
unset WAYLAND_DISPLAY
timeout 75 dbus-run-session -- bash "$here/ime_scenarios.sh" "$method" "$probe" "$work" "$table"
