#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# dazi-school-server: a server made in a temporary folder, started, reached as each of its two
# logins over loopback with the lines it printed, refused what it must refuse, and stopped.
#   server_command.sh SOURCE_DIR
set -euo pipefail
program="$1/tools/school-server/dazi-school-server"
# Nothing the command starts (the server) may hold the watchdog's pipe open.
school_server() { "$program" "$@" 9>&-; }
pg_bin=/usr/lib/postgresql/15/bin

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ ! -x "$pg_bin/initdb" ]; then
    echo "SKIP: PostgreSQL 15 is not installed ($pg_bin/initdb); scripts/setup.sh installs it"
    exit 77
fi

work="$(mktemp -d /tmp/dazi-school-server-XXXXXX)"
# The postgres account runs the server under root: it must reach the folder.
chmod 0755 "$work"
server="$work/server"
# However the test ends (CTest's SIGKILL at its time-out too), a watchdog in a session of its own
# stops the server and removes the folder once the pipe that only this shell holds is closed.
exec 9> >(setsid sh -c '
    read -r line
    if [ -f "$1/data/postmaster.pid" ]; then
        if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$2/pg_ctl" -D "$1/data" -w stop -m immediate
        else "$2/pg_ctl" -D "$1/data" -w stop -m immediate; fi
    fi
    rm -rf "$3"' watchdog "$server" "$pg_bin" "$work" >/dev/null 2>&1)

# A free port on loopback, picked at random below the kernel's own range: a port of that range may
# be taken by a neighbour test's outgoing connection between the look and the server's bind.
ephemeral_low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true)
[[ "$ephemeral_low" =~ ^[0-9]+$ ]] && ((ephemeral_low > 12000)) || ephemeral_low=32768
port=""
for _ in $(seq 1 50); do
    candidate=$((10000 + RANDOM % (ephemeral_low - 10000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        port="$candidate"
        break
    fi
done
[ -n "$port" ] || fail "no free port on loopback"

echo "== wrong command lines and folders"
mkdir "$work/full"
touch "$work/full/something"
while IFS='|' read -r expected arguments; do
    set +e
    # shellcheck disable=SC2086
    school_server $arguments >"$work/out" 2>&1
    status=$?
    set -e
    [ "$status" -eq "$expected" ] || fail "'$arguments' ended with $status, not $expected: $(cat "$work/out")"
    grep -q . "$work/out" || fail "'$arguments' said nothing"
done <<EOF
2|
2|frobnicate $work/x
2|init
2|init $work/x --subnet 10.0.0.0/33
2|init $work/x --subnet 300.1.2.3/8
2|init $work/x --subnet 10.0.0.0
2|init $work/x --port 70000
2|init $work/x --listen a;b
2|start
2|stop $work/a $work/b
1|init $work/full
1|start $work/full
1|status $work/nothing
EOF
[ ! -e "$work/x" ] || fail "a refused init left $work/x behind"

echo "== init"
school_server init "$server" --subnet 127.0.0.0/8 --subnet 10.20.0.0/16 --port "$port" \
    --listen 127.0.0.1 --host 127.0.0.1 >"$work/printed" 2>"$work/init.err" ||
    fail "init: $(cat "$work/init.err")"
for secret in dazi.password dazi_student.password teacher.pgpass student.pgpass; do
    [ "$(stat -c %a "$server/secrets/$secret")" = 600 ] || fail "$secret is not of mode 0600"
done
teacher_password="$(cat "$server/secrets/dazi.password")"
student_password="$(cat "$server/secrets/dazi_student.password")"
[ "${#teacher_password}" -ge 20 ] && [ "$teacher_password" != "$student_password" ] ||
    fail "the passwords are too short or the same"
if grep -qF -e "$teacher_password" -e "$student_password" "$work/printed" "$work/init.err"; then
    fail "init printed a password without being asked to"
fi
hba="$(cat "$server/data/pg_hba.conf")"
for subnet in 127.0.0.0/8 10.20.0.0/16; do
    grep -qE "^host +dazi +dazi,dazi_student +$subnet +scram-sha-256$" <<<"$hba" ||
        fail "pg_hba.conf has no line for $subnet: $hba"
done
grep -qx 'ResultsServer=service=dazi' "$work/printed" || fail "no dazi.ini line printed"

# The printed service sections and password lines, as a teacher and a student machine use them.
section() { # the lines after "== ... $1" up to the next blank line
    awk -v head="$1" 'index($0, "== ") == 1 { on = index($0, head) > 0; next }
                      on && /^$/ { on = 0 } on && !/^ / { print }' "$work/printed"
}
section 'teacher account: ~/.pg_service.conf' >"$work/teacher.service"
section 'Student machines, for every account' |
    sed "s|^passfile=.*|passfile=$server/secrets/student.pgpass|" >"$work/student.service"
grep -qx 'user=dazi' "$work/teacher.service" || fail "teacher's service: $(cat "$work/teacher.service")"
grep -qx 'user=dazi_student' "$work/student.service" || fail "students' service: $(cat "$work/student.service")"
cp "$server/secrets/teacher.pgpass" "$work/teacher.pgpass"

echo "== start, status, stop"
expect_status() {
    local expected="$1"
    shift
    set +e
    school_server "$@" >"$work/out" 2>&1
    local status=$?
    set -e
    [ "$status" -eq "$expected" ] || fail "$* ended with $status, not $expected: $(cat "$work/out")"
}
expect_status 3 status "$server"
expect_status 0 start "$server"
expect_status 0 status "$server"
expect_status 0 start "$server"
grep -q 'already' "$work/out" || fail "a second start did not say the server runs already"

# psql as this account, over TCP on loopback, with only the given environment for libpq.
ask() {
    env -u PGPASSWORD -u PGUSER -u PGHOST -u PGDATABASE -u PGPORT HOME="$work" "$@" \
        "$pg_bin/psql" -X -A -t -q -v ON_ERROR_STOP=1 -w "${sql_target[@]}" -c "$sql" 2>&1
}
for role in teacher student; do
    sql_target=("service=dazi")
    sql="SELECT current_user || ' ' || current_database() || ' ' || host(inet_server_addr())"
    # The teacher's password file is ~/.pgpass; the students' service names its own.
    cp "$work/teacher.pgpass" "$work/.pgpass"
    chmod 0600 "$work/.pgpass"
    answer="$(ask PGSERVICEFILE="$work/$role.service")" ||
        fail "$role could not connect: $answer"
    want=dazi
    [ "$role" = student ] && want=dazi_student
    [ "$answer" = "$want dazi 127.0.0.1" ] || fail "$role connected as '$answer'"
done
# A wrong password, another database, and a student making a table are refused.
sql_target=("host=127.0.0.1 port=$port dbname=dazi user=dazi_student")
sql="SELECT 1"
if answer="$(ask PGPASSWORD=wrong)"; then fail "a wrong password was let in"; fi
grep -q 'password authentication failed' <<<"$answer" || fail "wrong password: $answer"
sql_target=("host=127.0.0.1 port=$port dbname=postgres user=dazi")
if answer="$(ask PGPASSWORD="$teacher_password")"; then fail "the teacher reached the database postgres"; fi
sql_target=("host=127.0.0.1 port=$port dbname=dazi user=dazi_student")
sql="CREATE TABLE taken (id integer)"
if answer="$(ask PGPASSWORD="$student_password")"; then fail "the student login made a table"; fi
grep -q 'permission denied' <<<"$answer" || fail "student's table: $answer"

expect_status 0 stop "$server"
expect_status 3 status "$server"
expect_status 0 stop "$server"
grep -q 'not running' "$work/out" || fail "a second stop did not say the server is not running"

echo "== init shows the passwords only when asked, with a warning"
school_server init "$work/shown" --port "$port" --host 127.0.0.1 --show-passwords >"$work/printed" \
    2>"$work/init.err" || fail "init --show-passwords: $(cat "$work/init.err")"
grep -qF -e "$(cat "$work/shown/secrets/dazi.password")" "$work/printed" || fail "password not shown"
grep -q WARNING "$work/init.err" || fail "no warning beside the shown passwords"
grep -qE '^host .*127\.0\.0\.1/32 +scram-sha-256$' "$work/shown/data/pg_hba.conf" ||
    fail "without --subnet only this computer is let in"
if grep -qE '^host .*(/8|/16|/24)' "$work/shown/data/pg_hba.conf"; then
    fail "a network was let in without --subnet"
fi
echo "PASS"
