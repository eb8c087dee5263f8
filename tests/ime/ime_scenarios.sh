#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside the private D-Bus session of ime_session.sh: starts the input method with a Wubi table,
# then types Wubi codes with xdotool into the probe's typing page and checks what the rows hold;
# with the code table given, also a lesson of the course through its window.
set -u
method=$1
probe=$2
work=$3
table=${4:-}
failures=0
keydelay=${IME_KEY_DELAY:-60}

skip() {
    echo "SKIP: $*"
    exit 77
}

start_fcitx5() {
    mkdir -p "$XDG_CONFIG_HOME/fcitx5/conf"
    cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=wbx

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=wbx
Layout=

[GroupOrder]
0=Default
PROFILE
    printf '[Behavior]\nActiveByDefault=True\nShareInputState=All\n' \
        >"$XDG_CONFIG_HOME/fcitx5/config"
    fcitx5 --disable notificationitem,xim,wayland,waylandim,kimpanel >"$work/daemon.log" 2>&1 &
    daemon=$!
    # Asking fcitx5 itself before it owns its name would start a second one through D-Bus.
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null |
            grep -q true && break
        sleep 0.1
    done
    for _ in $(seq 50); do
        [ "$(fcitx5-remote -n 2>/dev/null)" = wbx ] && return 0
        sleep 0.1
    done
    return 1
}

start_ibus() {
    ibus-daemon --xim=false --panel=disable --daemonize=false --replace >"$work/daemon.log" 2>&1 &
    daemon=$!
    for _ in $(seq 100); do
        ibus engine table:wubi-jidian86 >/dev/null 2>&1 &&
            [ "$(ibus engine 2>/dev/null)" = "table:wubi-jidian86" ] && return 0
        sleep 0.1
    done
    return 1
}

case $method in
    fcitx5)
        start_fcitx5 || skip "fcitx5: the daemon did not start ($(tail -1 "$work/daemon.log"))"
        export QT_IM_MODULE=fcitx
        ;;
    ibus)
        start_ibus || skip "ibus: the daemon or the table engine did not start ($(tail -1 "$work/daemon.log"))"
        export QT_IM_MODULE=ibus
        ;;
esac
trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null' EXIT

# Starts the probe with the given sample lines and waits for its window.
start_probe() {
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in"
    "$probe" "$@" <"$work/in" >"$work/out" 2>>"$work/probe.log" &
    probe_pid=$!
    exec 3>"$work/in"
    for _ in $(seq 100); do
        grep -q '^ready' "$work/out" 2>/dev/null && break
        sleep 0.1
    done
    window=$(xdotool search --sync --name '^ime-probe$' | head -1)
    xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 0.5
}

stop_probe() {
    echo quit >&3
    exec 3>&-
    for _ in $(seq 30); do
        kill -0 "$probe_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
}

# Prints the probe's state (one "key value" line each); with "report", after the test window's
# report went.
state() {
    local ends
    ends=$(grep -c '^end' "$work/out")
    echo "${1:-dump}" >&3
    for _ in $(seq 100); do
        [ "$(grep -c '^end' "$work/out")" -gt "$ends" ] && break
        sleep 0.1
    done
    awk -v n="$ends" '/^end/ { seen++; next } seen == n && !/^(ready|ok)/' "$work/out"
}

keys() {
    xdotool key --delay "$keydelay" "$@"
    sleep 0.6
}

click_row() {
    local x y
    read -r x y < <(state | awk -v k="$1" '$1 == "box" && $2 == k { print $3, $4 }')
    xdotool mousemove "$x" "$y" click 1
    sleep 0.4
}

# Checks that the probe's state has every wanted line, waiting a while for an input method that
# lags behind the keys.
expect() {
    local name=$1
    shift
    local now ok
    for _ in $(seq 16); do
        now=$(state)
        ok=1
        for want in "$@"; do
            grep -qxF -- "$want" <<<"$now" || ok=0
        done
        [ $ok = 1 ] && break
        sleep 0.5
    done
    if [ $ok = 1 ]; then
        echo "PASS: $method: $name"
    else
        echo "FAIL: $method: $name"
        echo "  wanted: $*"
        sed 's/^/  have: /' <<<"$now"
        failures=$((failures + 1))
    fi
}

# Each first-level Wubi code followed by space gives one character: q 我, r 的, a 工, w 人,
# k 中, l 国, y 主, s 要; khlg is the phrase 中国.
start_probe 我的 工人 中国 主要
keys q space r space a space w space k space l space y space s space
expect "whole rows typed, the next begun and the page moved on with nothing lost" \
    "line 1 [我的]" "line 2 [工人]" "line 3 [中国]" "line 4 [主要]" "top 2" "correct 16" \
    "clipboard [禁止粘贴]" "replay same"
stop_probe

start_probe 我中 国人 工 的
keys q space k h l g
keys w space
expect "a phrase that completes a row goes on into the next" \
    "line 1 [我中]" "line 2 [国人]" "focus 3" "correct 8" "replay same"
stop_probe

start_probe 我的 工人 中国
keys q
if [ "$method" = fcitx5 ]; then
    # The candidate window opens below the box yet leaves the next row's sample line in view.
    popup=$(xdotool search --onlyvisible --name '^Fcitx5 Input Window$' | head -1)
    if [ -n "$popup" ]; then
        popup_top=$(xdotool getwindowgeometry "$popup" | awk '/Position/ { split($2, p, ","); print p[2] }')
        read -r box_y sample_bottom < <(state | awk '$1 == "box" && $2 == 1 { y = $4 }
            $1 == "sample" && $2 == 2 { b = $4 } END { print y, b }')
        if [ "$popup_top" -gt "$box_y" ] && [ "$popup_top" -ge "$sample_bottom" ]; then
            echo "PASS: $method: the candidate window leaves the next sample line in view"
        else
            echo "FAIL: $method: candidate window at $popup_top, next sample line ends at $sample_bottom"
            failures=$((failures + 1))
        fi
    else
        echo "FAIL: $method: no candidate window while composing"
        failures=$((failures + 1))
    fi
fi
click_row 2
keys a space w space
expect "a click on another row while composing discards the code" \
    "line 1 []" "line 2 [工人]" "focus 3" "replay same"
stop_probe

if [ "$method" = fcitx5 ]; then
    # A line copied elsewhere, then picked from fcitx5's clipboard history (Ctrl+; and its
    # number): one long commit, refused as a paste with the error beep. The newest entry is the
    # guard text, put there again by the Ctrl key; the line is the second.
    start_probe 中华人民共和国中华人民共和国中华人民共和国 工人 中国
    echo "clip 中华人民共和国中华人民共和国中华人民共和国" >&3
    sleep 0.5
    keys ctrl+semicolon
    keys 2
    expect "a clipboard-history paste is refused" \
        "line 1 []" "beeps 1" "clipboard [禁止粘贴]" "focus 1"
    keys a space
    expect "typing goes on after the refused paste" "line 1 [工]" "replay same"
    stop_probe
fi

# The student's test window against a teacher's session of the probe: what the page counted of
# the typing is exact, and its evidence line takes it to the teacher. The keys: four first-level
# codes with their spaces, a Backspace the input method hands to the box (one character taken
# back), the code again, the phrase 中国 (khlg, one commit of two) and 主 (y, its space).
start_probe --test 我的工人中国主要 工人中国 主要我的 工人中国 主要我的 工人中国 主要我的 工人中国
keys q space r space a space w space
keys BackSpace
keys w space k h l g y space
# fcitx5 commits 中国 as y begins the next code; ibus's table keeps composing and commits 中国主
# as one at the space.
if [ "$method" = ibus ]; then commits=6 largest=3; else commits=7 largest=2; fi
expect "the test window counts the keys, characters and commits exactly" \
    "line 1 [我的工人中国主]" "evidence keys 17" "evidence committed 8" "evidence takenback 1" \
    "evidence commits $commits" "evidence largest $largest" "evidence pastes 0" \
    "evidence refused 0"
if state report | grep -qxF "teacher 17 8 1"; then
    echo "PASS: $method: the evidence line after the report brings the teacher the same counts"
else
    echo "FAIL: $method: the teacher took other evidence"
    state dump | sed 's/^/  have: /'
    failures=$((failures + 1))
fi
stop_probe

if [ -n "$table" ]; then
    # The course's 一级简码 lesson: each character's one letter and the space bar. The keyboard
    # marks the letter, then the space bar once the letter stands in the preedit, then the next
    # character's letter; the lesson typed to its end is passed and counts a commit each.
    start_probe --course "$table" wubi-first-level
    read -r -a codes < <(state | awk '$1 == "codes" { $1 = ""; print }')
    if [ "${#codes[@]}" -lt 20 ]; then
        echo "FAIL: $method: the course's lesson has no codes"
        failures=$((failures + 1))
    else
        expect "the course marks the first key" "mark ${codes[0]}"
        keys "${codes[0]}"
        expect "the mark moves on to the space bar as the preedit grows" "mark space"
        keys space
        expect "a commit moves the mark to the next character's key" "mark ${codes[1]}" \
            "position 0 1"
        sequence=()
        for code in "${codes[@]:1}"; do
            sequence+=("$code" space)
        done
        keys "${sequence[@]}"
        expect "a lesson typed through the input method ends, its target met" \
            "finished 1" "passed 1" "commits ${#codes[@]}" "keys $((2 * ${#codes[@]}))" \
            "mark none"
        # A key the input method hands on to the box is counted once.
        keys BackSpace
        expect "a key the input method lets through counts once" \
            "keys $((2 * ${#codes[@]} + 1))"
    fi
    stop_probe
fi

exit $((failures > 0))
