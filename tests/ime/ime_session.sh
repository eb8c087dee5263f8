#!/usr/bin/env bash
# Runs one scenario script against the probe under a private X server and D-Bus with a real input
# method. Usage: ime_session.sh fcitx5|ibus PROBE
# Exits 77 (skipped) with one line where the input method cannot be started here.
set -u
method=$1
probe=$2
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
display=""
for n in $(seq 120 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || skip "$method: no free X display number"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
[ -e "/tmp/.X11-unix/X${display#:}" ] || skip "$method: Xvfb did not start"

export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export LANG=zh_CN.UTF-8 LC_ALL=C.UTF-8
timeout 75 dbus-run-session -- bash "$here/ime_scenarios.sh" "$method" "$probe" "$work"
