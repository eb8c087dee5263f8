#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed program as a student account meets it: installed into a temporary prefix
# (cmake --install), started by an unprivileged user from an unrelated folder, headless.
#   installed_program.sh BUILD_DIR SESSION_PROGRAM
# As root the user is "nobody" (through setpriv) with a temporary home; as anyone else, that
# user with a temporary home.
set -euo pipefail
build_dir="$1"
session="$2"

fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
# Ends a process and everything it started, by process id: the program runs in a subshell of
# the one started in the background, and outlives a kill of that one alone.
end_tree() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do end_tree "$child"; done
    kill "$1" 2>/dev/null || true
}
cleanup() {
    if [ -n "$pid" ]; then end_tree "$pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
prefix="$work/usr"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
chmod -R a+rX "$work"
install -d -m 755 "$work/home" "$work/elsewhere"
cp "$session" "$work/session"
chmod 755 "$work/session"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$work/home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# A clean environment, as a desktop launcher gives: no display but the offscreen platform.
run_as_user() {
    (cd "$work/elsewhere" && "${as_user[@]}" env -i HOME="$work/home" PATH=/usr/bin:/bin \
        LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@")
}
folder="$work/home/.local/share/dazi"
shipped="$prefix/share/dazi"

# Starts the installed program in the background and waits until its windows exist: the text
# choice copies the default text to yangwen.txt as it is made.
start_and_wait() {
    rm -f "$folder/yangwen.txt"
    run_as_user "$prefix/bin/dazi" >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 1 300); do
        if [ -f "$folder/yangwen.txt" ]; then break; fi
        if ! kill -0 "$pid" 2>/dev/null; then cat "$work/err" >&2; fail "dazi ended at start"; fi
        sleep 0.1
    done
    [ -f "$folder/yangwen.txt" ] || fail "no yangwen.txt in $folder after 30 s"
    kill -0 "$pid" 2>/dev/null || fail "dazi ended"
    end_tree "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}

echo "== --help and --version print and end, without a display"
out="$(cd "$work/elsewhere" && "${as_user[@]}" env -i PATH=/usr/bin:/bin "$prefix/bin/dazi" --help)"
grep -q -- "--program-folder" <<<"$out" || fail "--help: $out"
out="$(cd "$work/elsewhere" && "${as_user[@]}" env -i PATH=/usr/bin:/bin "$prefix/bin/dazi" --version)"
grep -q "^dazi（打字）[0-9]" <<<"$out" || fail "--version: $out"

echo "== a wrong command line: the usage on standard error and status 2, with or without a display"
refused_line() {
    set +e
    (cd "$work/elsewhere" && "${as_user[@]}" env -i PATH=/usr/bin:/bin "$@" \
        >"$work/out" 2>"$work/err")
    local status=$?
    set -e
    [ "$status" -eq 2 ] || { cat "$work/err" >&2; fail "status $status for: $*"; }
    [ ! -s "$work/out" ] || fail "standard output for: $*"
}
refused_line "$prefix/bin/dazi" --no-such-option
grep -q "未知的选项 --no-such-option" "$work/err" || { cat "$work/err" >&2; fail "no reason"; }
grep -q -- "--program-folder" "$work/err" || fail "no usage"
refused_line QT_QPA_PLATFORM=offscreen "$prefix/bin/dazi" --no-such-option
grep -q "未知的选项 --no-such-option" "$work/err" || fail "with a display: $(cat "$work/err")"
refused_line "$prefix/bin/dazi" --program-folder
grep -q "需要一个值" "$work/err" || fail "missing value: $(cat "$work/err")"
echo "== no display: one line in Chinese"
refused_line "$prefix/bin/dazi"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "more than one line: $(cat "$work/err")"
grep -q "找不到图形显示" "$work/err" || fail "no display: $(cat "$work/err")"

echo "== dazi-classroom: --version, Chinese help, a wrong option"
out="$(cd "$work/elsewhere" && "${as_user[@]}" env -i PATH=/usr/bin:/bin "$prefix/bin/dazi-classroom" --version)"
grep -q "^dazi-classroom（打字）[0-9]" <<<"$out" || fail "dazi-classroom --version: $out"
out="$(cd "$work/elsewhere" && "${as_user[@]}" env -i PATH=/usr/bin:/bin "$prefix/bin/dazi-classroom" --help)"
grep -q "模拟的学生机台数" <<<"$out" || fail "dazi-classroom --help: $out"
refused_line "$prefix/bin/dazi-classroom" --no-such-option
grep -q -- "--students" "$work/err" || fail "dazi-classroom usage: $(cat "$work/err")"

echo "== first start lays out the per-user folder"
start_and_wait
for file in default.txt wbhelp.txt wbwords.txt pinyin.txt dazi.ini help.chm pictures/logo.jpg; do
    cmp -s "$shipped/$file" "$folder/$file" || fail "$file is not laid out"
done
(cd "$shipped/qvsource" && for text in *.txt; do
    cmp -s "$text" "$folder/qvsource/$text" || fail "qvsource/$text is not laid out"
done)
[ -d "$folder/qv30cj/cj" ] || fail "no qv30cj/cj"
cmp -s "$folder/default.txt" "$folder/yangwen.txt" || fail "practice did not get the default text"
[ "$(stat -c %U "$folder/default.txt")" = "$(run_as_user id -un)" ] || fail "wrong owner"

echo "== practice and sign-in in that folder, as the same user"
run_as_user env DAZI_SESSION_FOLDER="$folder" "$work/session" >"$work/session.out" 2>&1 ||
    { cat "$work/session.out" >&2; fail "the session in the installed folder failed"; }
grep "^Totals" "$work/session.out"
[ -f "$folder/denglu.txt" ] || fail "no sign-in record"

echo "== an upgrade refreshes shipped files and keeps the user's"
run_as_user sh -c "printf 'own text\r\n' > '$folder/qvsource/my text.txt' &&
    printf 'score\r\n' > '$folder/qv30cj/cj/score.txt' &&
    printf 'TeacherHostName=room9\n' > '$folder/dazi.ini'"
first_text="$(cd "$shipped/qvsource" && ls | head -n 1)"
printf 'upgraded default\r\nsecond line\r\n' >"$shipped/default.txt"
printf 'upgraded text\r\n' >"$shipped/qvsource/$first_text"
touch -d '+1 day' "$shipped/default.txt" "$shipped/qvsource/$first_text"
start_and_wait
cmp -s "$shipped/default.txt" "$folder/default.txt" || fail "default.txt not refreshed"
cmp -s "$shipped/qvsource/$first_text" "$folder/qvsource/$first_text" || fail "text not refreshed"
cmp -s "$folder/yangwen.txt" "$shipped/default.txt" || fail "practice did not get the new default"
[ "$(cat "$folder/qvsource/my text.txt")" = $'own text\r' ] || fail "the user's text changed"
[ "$(cat "$folder/qv30cj/cj/score.txt")" = $'score\r' ] || fail "the score file changed"
grep -q '^TeacherHostName=room9$' "$folder/dazi.ini" || fail "the user's dazi.ini changed"
[ -f "$folder/denglu.txt" ] || fail "the sign-in record was removed"

echo "== a folder that cannot be written: one clear message, a non-zero exit"
install -d -m 755 "$work/locked"
check_refused() {
    local expected_folder="$1"
    shift
    set +e
    run_as_user "$@" >"$work/out" 2>"$work/err"
    local status=$?
    set -e
    [ "$status" -ne 0 ] || fail "started in an unwritable folder: $*"
    grep -q "无法使用程序文件夹“$expected_folder”" "$work/err" || { cat "$work/err" >&2; fail "message"; }
    grep "无法使用" "$work/err"
    grep -q "重启" "$work/err" && fail "misleading restart message"
    true
}
if [ "$(id -u)" -ne 0 ]; then chmod 555 "$work/locked"; fi
check_refused "$work/locked/dazi" env XDG_DATA_HOME="$work/locked" "$prefix/bin/dazi"
check_refused "$work/locked" "$prefix/bin/dazi" --program-folder "$work/locked"
chmod 755 "$work/locked"
echo "PASS"
