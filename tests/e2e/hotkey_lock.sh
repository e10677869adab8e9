#!/usr/bin/env bash
# Global hot keys and the lock as a user meets them, under a real X server (Xvfb) with a
# window manager and a D-Bus session of its own: F7 typed into another program's window locks
# Velkin, F6 then asks for the password, a wrong one keeps the dialog and Velkin locked, the
# right one unlocks; F7 while the dialog is open closes it and Velkin stays locked. Velkin keeps
# its hot keys from the program in front: that program never receives F6 or F7, while a key
# that is no hot key still reaches it.
#
# What is watched: the other program prints every key it receives; Velkin's dialog is seen as a visible window of its process (xdotool); and with
# VELKIN_TRACE set Velkin writes a line for each hot key it handles and each change of the
# lock, since the tray picture that shows the lock cannot be seen without a tray.
#
#   hotkey_lock.sh VELKIN VELKINCTL KEY_TARGET_WINDOW
set -u
velkin=$1
velkinctl=$2
target_program=$3
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
give_up_after 200
velkin_pid=
target_window=

start_display
own_session_bus
velkin_home
password=right-pass
db=$work/notes.velkin
VELKIN_PASSWORD=$password "$velkinctl" create "$db" >/dev/null

log=$work/velkin.log
traced() { grep -c -x "velkin: $1" "$log"; }          # how often a trace line was written
traced_at_least() { [ "$(traced "$1")" -ge "$2" ]; } # line, count
# Velkin's visible windows but the main panel and the float basket (which show when the
# database opens).
velkin_dialog() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$velkin_pid" 2>/dev/null); do
        case "$(xdotool getwindowname "$w")" in "Velkin - "* | "Velkin basket") ;; *) echo "$w" && return 0 ;; esac
    done
    return 1
}
dialog_shown() { velkin_dialog >/dev/null; }
dialog_gone() { ! dialog_shown; }
type_into_dialog() { # text: typed into Velkin's visible window once it is active, then Return
    local window
    window=$(velkin_dialog)
    activate_window "$window" || { echo "Velkin's dialog does not become active"; return 1; }
    xdotool type --delay 40 "$1"
    xdotool key Return
}
press_in_target() { # key: pressed once the other program's window is the active one
    activate_window "$target_window" || { echo "the other program's window does not become active"; return 1; }
    xdotool key "$1"
}

# 1. Velkin opens the database after its password; raw input is watched from then on.
VELKIN_TRACE=1 "$velkin" "$db" >"$log" 2>&1 &
velkin_pid=$!
pids+=($velkin_pid)
check "the open password dialog appears" wait_for 120 dialog_shown
check "the password is typed into it" type_into_dialog "$password"
check "the database opens and hot keys are watched" wait_for 90 traced_at_least "watching raw input" 1
check "the open dialog is gone" wait_for 60 dialog_gone

# 2. Another program's window has the focus.
"$target_program" velkin-e2e-target >"$work/target.log" 2>&1 &
pids+=($!)
check "the other program's window appears" wait_for 90 xdotool search --onlyvisible --name '^velkin-e2e-target$'
target_window=$(xdotool search --onlyvisible --name '^velkin-e2e-target$' | head -n1)
check "it is the active window" activate_window "$target_window"

# 3. Unlocked, F6 asks for nothing (it opens the main panel).
press_in_target F6
check "F6 reaches Velkin as hot key 8" wait_for 60 traced_at_least "hot key 8" 1

# 4. F7 typed into the other program locks Velkin.
press_in_target F7
check "Velkin sees F7 as the lock hot key" wait_for 60 traced_at_least "hot key 9" 1
# A key that is no hot key, typed after F7, reaches the other program: once it is there, F7
# would have been too.
press_in_target F4
check "the other program receives a key that is no hot key" wait_for 60 grep -q -x "key F4" "$work/target.log"
check "but neither F6 nor F7" bash -c "! grep -q -x -e 'key F6' -e 'key F7' '$work/target.log'"
check "and locks" wait_for 60 traced_at_least "locked" 1
# Velkin handles its hot keys in turn: F7 handled, whatever F6 did before is done.
check "unlocked, F6 asked for no password" test "$(traced "unlock dialog")" -eq 0

# 5. F6 now asks for the password; a wrong one keeps the dialog, the right one unlocks.
press_in_target F6
check "locked, F6 opens the unlock dialog" wait_for 90 dialog_shown
check "once" test "$(traced "unlock dialog")" -eq 1
check "a wrong password is typed into it" type_into_dialog "wrong-pass"
check "Velkin refuses it" wait_for 60 traced_at_least "unlock refused" 1
check "and stays locked" test "$(traced "unlocked")" -eq 0
check "with the dialog still open" dialog_shown
check "the right password is typed into it" type_into_dialog "$password"
check "the right password after a wrong one unlocks" wait_for 60 traced_at_least "unlocked" 1
check "the unlock dialog is gone" wait_for 60 dialog_gone
check "the wrong password did not close the dialog (one dialog served both)" test "$(traced "unlock dialog")" -eq 1

# 6. F7 while the unlock dialog is open closes it; Velkin stays locked until the password.
press_in_target F7
check "locked again" wait_for 60 traced_at_least "locked" 2
press_in_target F6
check "the unlock dialog opens again" wait_for 90 dialog_shown
xdotool key F7
check "F7 closes the unlock dialog" wait_for 60 dialog_gone
press_in_target F6
check "F6 asks again" wait_for 90 dialog_shown
# F6 handled after F7: had F7 unlocked, F6 would have asked for nothing.
check "so Velkin stayed locked" test "$(traced "unlocked")" -eq 1
check "the password is typed into it again" type_into_dialog "$password"
check "and the password unlocks" wait_for 60 traced_at_least "unlocked" 2

# 7. The end of the session ends Velkin cleanly.
kill -TERM "$velkin_pid"
wait_for 60 bash -c "! kill -0 $velkin_pid 2>/dev/null"
wait "$velkin_pid"
check "Velkin exits with success" test $? -eq 0

finish
