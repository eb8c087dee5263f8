#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The room goals against the real teacher servers (the windowless teacher of the load tests) with
# dazi-classroom, in two runs:
#   1. 5000 student machines in one burst per round, 2 rounds: every sample fetched, every report
#      answered and stored, one score file per student;
#   2. 30 honest students beside one client dribbling a byte a second on 1000 connections.
#
#   bench/load/classroom_goals.sh BUILD_DIR
#
# BUILD_DIR is a release build with the tests (for dazi_teacher_helper) and dazi-classroom.
set -euo pipefail
build=$(realpath "${1:?usage: classroom_goals.sh BUILD_DIR}")
helper=$build/tests/load/dazi_teacher_helper
classroom=$build/tools/classroom/dazi-classroom
base=${DAZI_GOALS_PORT_BASE:-27001}
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# run NAME STUDENTS REPORTS INTERVAL [dazi-classroom options...]
run() {
    local name=$1 students=$2 reports=$3 interval=$4
    shift 4
    local prog=$work/$name
    mkdir -p "$prog/qv30cj/cj"
    for i in $(seq 1 40); do printf 'line %d of the sample text, typed by every student\r\n' "$i"; done \
        >"$prog/fayang.txt"
    (cd "$prog" && exec "$helper" --port-base "$base") >"$work/$name.out" &
    pid=$!
    for _ in $(seq 1 100); do grep -q '^ports' "$work/$name.out" && break; sleep 0.1; done
    echo "== $name: $students students, $reports rounds, $* (teacher pid $pid)"
    local status=0
    /usr/bin/time -f "  dazi-classroom: %e s wall, %M KiB peak" \
        "$classroom" --host 127.0.0.1 --port-base "$base" --students "$students" \
        --reports "$reports" --interval "$interval" --timeout 60 --seed 12 "$@" || status=$?
    local expected=$((students * reports)) stored=0
    for _ in $(seq 1 600); do
        stored=$(grep -c '^stored ' "$work/$name.out" || true)
        [ "$stored" -ge "$expected" ] && break
        sleep 0.2
    done
    local files failed
    files=$(find "$prog/qv30cj/cj" -name '*.txt' | wc -l)
    failed=$(grep -c '^failed ' "$work/$name.out" || true)
    echo "  teacher: $stored of $expected reports stored, $failed failed stores, $files score files;" \
        "peak memory $(grep VmHWM /proc/$pid/status | awk '{print $2, $3}'), threads $(ls /proc/$pid/task | wc -l)"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    if [ "$status" -ne 0 ] || [ "$stored" -ne "$expected" ] || [ "$files" -ne "$students" ]; then
        echo "  FAILED"
        return 1
    fi
    echo "  ok"
}

result=0
run burst 5000 2 20 || result=1
run dribble 30 2 15 --dribble 1000 || result=1
exit $result
