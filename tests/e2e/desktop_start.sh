#!/usr/bin/env bash
# The desktop program as a user meets it, under a real X server (Xvfb) with a window manager
# and a D-Bus session: it creates its database at the path it is given, a second start with
# a database file makes the running copy open that file and ends itself, a socket left by a
# killed copy does not stop a new start, and the end of the session (SIGTERM, which runs the
# exit command) leaves no temporary file but the help database.
#
#   desktop_start.sh VELKIN VELKINCTL
set -u
velkin=$1
velkinctl=$2
work=$(mktemp -d)
pids=()
failures=0
passes=0

cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

check() { # description, command...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passes=$((passes + 1))
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

wait_for() { # seconds, command...
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A display of our own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "FAILED: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Velkin" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Not the first start: the welcome dialog has its own test.
printf '[Config]\nFirstRun=1\n' >"$XDG_CONFIG_HOME/Velkin/Velkin.ini"
profile_value() { grep "^$1=" "$XDG_CONFIG_HOME/Velkin/Velkin.ini" | cut -d= -f2-; }

# 1. First start, given a database file that does not exist: as with no database at all, the
#    program asks for a new database's password and creates "db.velkin" in its data folder.
first_db=$XDG_DATA_HOME/Velkin/db.velkin
"$velkin" "$work/missing.velkin" >"$work/velkin1.log" 2>&1 &
first=$!
pids+=($first)
check "the password-create dialog appears" wait_for 20 xdotool search --name 'db\.velkin'
sleep 0.5
xdotool type --delay 30 'e2e-pass'
xdotool key Tab
xdotool type --delay 30 'e2e-pass'
xdotool key Return
check "the database is created in the data folder" wait_for 20 test -s "$first_db"
check "the profile names it" wait_for 10 bash -c "[ \"\$(grep '^DataBase=' '$XDG_CONFIG_HOME/Velkin/Velkin.ini' | cut -d= -f2-)\" = '$first_db' ]"
check "it opens with that password" env VELKIN_PASSWORD=e2e-pass "$velkinctl" open "$first_db" >/dev/null

# 2. A second start with another database: it hands over and ends; the running copy opens it.
second_db=$work/other.velkin
"$velkinctl" create "$second_db" >/dev/null
timeout 20 "$velkin" "$second_db" >"$work/velkin2.log" 2>&1
check "the second start ends at once with success" test $? -eq 0
check "the running copy opens the handed-over file" wait_for 20 bash -c "[ \"\$(grep '^DataBase=' '$XDG_CONFIG_HOME/Velkin/Velkin.ini' | cut -d= -f2-)\" = '$second_db' ]"
check "the first copy is still running" kill -0 $first

# 3. A copy killed outright leaves its socket behind; a new start still comes up.
kill -KILL $first
wait $first 2>/dev/null
check "the dead copy's socket file is left" test -S "$XDG_RUNTIME_DIR/CInstanceChecker_MMF_Velkin"
"$velkin" >"$work/velkin3.log" 2>&1 &
third=$!
pids+=($third)
sleep 3
check "a new start runs despite the stale socket" kill -0 $third
timeout 20 "$velkin" >"$work/velkin4.log" 2>&1
check "and it is the running copy a further start hands over to" test $? -eq 0

# 4. The end of the session runs the exit command: a clean exit, no temporary files left but
#    the help database.
kill -TERM $third
wait_for 20 bash -c "! kill -0 $third 2>/dev/null"
wait $third
check "the program exits with success" test $? -eq 0
leftover=$(find "$XDG_CACHE_HOME/Velkin/tmp" -type f ! -name '_6158-$' 2>/dev/null)
check "no temporary files are left" test -z "$leftover"

# 5. No display at all: one line, a non-zero exit, no crash.
DISPLAY= "$velkin" >"$work/nodisplay.log" 2>&1
code=$?
check "without a display it ends with an error" test $code -eq 1
check "and says why in one line" test "$(wc -l <"$work/nodisplay.log")" -eq 1

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
