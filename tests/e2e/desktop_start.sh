#!/usr/bin/env bash
# The desktop program as a user meets it, under a real X server (Xvfb) with a window manager
# and a D-Bus session of its own: it creates its database in its data folder, a second start
# with a database file makes the running copy open that file and ends itself, a socket left by
# a killed copy does not stop a new start, and the end of the session (SIGTERM, which runs the
# exit command) saves the settings and the browser lists and leaves no temporary file but the
# help database.
#
#   desktop_start.sh VELKIN VELKINCTL
set -u
velkin=$1
velkinctl=$2
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
give_up_after 200

start_display
own_session_bus
# Not the first start: the welcome dialog has its own test.
velkin_home
profile=$XDG_CONFIG_HOME/Velkin/Velkin.ini
database_is() { [ "$(grep '^DataBase=' "$profile" | cut -d= -f2-)" = "$1" ]; }
# The enciphered settings record (1200 bytes, as hexadecimal) in the Setting section.
settings_stored() { sed -n '/^\[Setting\]$/,/^\[/p' "$profile" | grep -q '^data=[0-9a-f]\{2400\}$'; }
browser_lists_stored() { grep -qx '\[Browser\\Support\]' "$profile" && grep -qx 'customcounts=0' "$profile"; }

# 1. First start, given a database file that does not exist: as with no database at all, the
#    program asks for a new database's password and creates "db.velkin" in its data folder.
first_db=$XDG_DATA_HOME/Velkin/db.velkin
"$velkin" "$work/missing.velkin" >"$work/velkin1.log" 2>&1 &
first=$!
pids+=($first)
check "the password-create dialog appears" wait_for 120 xdotool search --onlyvisible --name 'db\.velkin'
check "and becomes the active window" activate_window "$(xdotool search --onlyvisible --name 'db\.velkin' | head -n1)"
xdotool type --delay 30 'e2e-pass'
xdotool key Tab
xdotool type --delay 30 'e2e-pass'
xdotool key Return
check "the database is created in the data folder" wait_for 90 test -s "$first_db"
check "the profile names it" wait_for 60 database_is "$first_db"
opens_with_password() { VELKIN_PASSWORD=e2e-pass "$velkinctl" open "$first_db" >/dev/null; }
check "it opens with that password" opens_with_password

# 2. A second start with another database: it hands over and ends; the running copy opens it.
second_db=$work/other.velkin
"$velkinctl" create "$second_db" >/dev/null
timeout 90 "$velkin" "$second_db" >"$work/velkin2.log" 2>&1
check "the second start ends at once with success" test $? -eq 0
check "the running copy opens the handed-over file" wait_for 90 database_is "$second_db"
check "the first copy is still running" kill -0 $first

# 3. A copy killed outright leaves its socket behind; a new start still comes up and opens its
#    database (it says so in the ready file).
kill -KILL $first
wait $first 2>/dev/null
check "the dead copy's socket file is left" test -S "$XDG_RUNTIME_DIR/CInstanceChecker_MMF_Velkin"
VELKIN_READY_FILE=$work/ready3 "$velkin" >"$work/velkin3.log" 2>&1 &
third=$!
pids+=($third)
check "a new start opens its database despite the stale socket" wait_for 120 test -s "$work/ready3"
check "and runs on" kill -0 $third
timeout 90 "$velkin" >"$work/velkin4.log" 2>&1
check "and it is the running copy a further start hands over to" test $? -eq 0

# 4. The end of the session runs the exit command: the settings and the browser lists are
#    saved, the exit is clean, no temporary files are left but the help database.
check "nothing has saved the settings before" bash -c "! grep -q '^data=' '$profile'"
kill -TERM $third
wait_for 60 bash -c "! kill -0 $third 2>/dev/null"
wait $third
check "the program exits with success" test $? -eq 0
check "the settings are saved" settings_stored
check "the browser lists are saved" browser_lists_stored
leftover=$(find "$XDG_CACHE_HOME/Velkin/tmp" -type f ! -name '_6158-$' 2>/dev/null)
check "no temporary files are left" test -z "$leftover"

# 5. No display at all: one line, a non-zero exit, no crash.
DISPLAY= timeout 90 "$velkin" >"$work/nodisplay.log" 2>&1
code=$?
check "without a display it ends with an error" test $code -eq 1
check "and says why in one line" test "$(wc -l <"$work/nodisplay.log")" -eq 1

finish
