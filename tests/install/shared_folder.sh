#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's shared folder, by two real accounts: a folder with a default ACL for the group
# "users", laid out by the installed program of the first account; the second account then
# practises and stores a teacher's test there, and the first can still write everything after
# it. Needs root (to make the accounts, which are removed at the end) and setfacl (package acl).
#   shared_folder.sh BUILD_DIR SESSION_PROGRAM
set -euo pipefail
build_dir="$1"
session="$2"

fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then echo "SKIP: making the accounts needs root"; exit 77; fi
command -v setfacl >/dev/null || fail "setfacl is missing: install the package acl"

work="$(mktemp -d)"
first="dazi-a$$"
second="dazi-b$$"
# Ends what the test's accounts still run (by process id: runuser's child outlives a kill of the
# shell around it), then removes the accounts and their groups.
end_processes_of() {
    local pids
    pids="$(ps -o pid= -u "$1" 2>/dev/null || true)"
    if [ -n "$pids" ]; then
        # shellcheck disable=SC2086
        kill $pids 2>/dev/null || true
        sleep 0.5
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null || true
    fi
}
cleanup() {
    for account in "$first" "$second"; do
        if id "$account" >/dev/null 2>&1; then
            end_processes_of "$account"
            userdel "$account" >/dev/null 2>&1 || echo "could not remove the account $account" >&2
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
prefix="$work/usr"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
chmod -R a+rX "$work"
cp "$session" "$work/session"
chmod 755 "$work/session"
# Two ordinary accounts, each with a group of its own, both in "users".
for account in "$first" "$second"; do
    install -d -m 700 "$work/home-$account"
    useradd --no-create-home --home-dir "$work/home-$account" --user-group --groups users \
        --shell /bin/sh "$account"
    chown "$account:" "$work/home-$account"
done

# The README's recipe.
folder="$work/srv/dazi"
mkdir -p "$folder"
setfacl -m g:users:rwx -m d:g:users:rwx "$folder"

as() {
    local account="$1"
    shift
    (cd "$work/home-$account" && runuser -u "$account" -- env -i HOME="$work/home-$account" \
        PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@")
}

echo "== the first account starts the program on the shared folder"
as "$first" "$prefix/bin/dazi" --program-folder "$folder" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 300); do
    if [ -f "$folder/yangwen.txt" ]; then break; fi
    if ! kill -0 "$pid" 2>/dev/null; then cat "$work/err" >&2; fail "dazi ended at start"; fi
    sleep 0.1
done
[ -f "$folder/yangwen.txt" ] || fail "no yangwen.txt in $folder after 30 s"
end_processes_of "$first"
wait "$pid" 2>/dev/null || true
pid=""
cmp -s "$prefix/share/dazi/wbwords.txt" "$folder/wbwords.txt" || fail "wbwords.txt not laid out"

echo "== the second account practises and stores a test"
as "$second" "$work/session" "$folder" "$prefix/share/dazi" || fail "the second account's session"
echo "== the first account writes again after it"
as "$first" "$work/session" "$folder" "$prefix/share/dazi" || fail "the first account's session"
echo "== and the second once more"
as "$second" "$work/session" "$folder" "$prefix/share/dazi" || fail "the second account again"

echo "== every file the program made there is writable for the group"
not_shared="$(find "$folder" \( -type f -o -type d \) ! -perm -g+w)"
[ -z "$not_shared" ] || fail "not writable for the group: $not_shared"
getfacl -p "$folder/practice.sqlite" "$folder/qv30cj/results.sqlite" 2>/dev/null |
    grep -E '^(# file|group:users|mask)'
for file in practice.sqlite qv30cj/results.sqlite yangwen.txt default.txt; do
    as "$second" test -w "$folder/$file" || fail "$file is not writable for the second account"
    as "$first" test -w "$folder/$file" || fail "$file is not writable for the first account"
done
echo "PASS"
