#!/usr/bin/env bash
# The main panel as a user meets it, under a real X server (Xvfb) with openbox and a D-Bus
# session of its own: the panel of a database shows when the database opens, closing hides it,
# a second start shows it again; the item tree takes a new item, a name typed into its label,
# a drag onto another item, the trash and the way back, each checked in the file with
# velkinctl; and a first start leads through the welcome (the help view) to a new database on
# which F2 grabs another program's window at once.
#
#   panel.sh VELKIN VELKINCTL KEY_TARGET_WINDOW
set -u
velkin=$1
velkinctl=$2
target_program=$3
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
give_up_after 200
velkin_pid=

start_display
own_session_bus

visible_named() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
hidden_named() { ! visible_named "$1"; }
window_named() { xdotool search --onlyvisible --name "$1" | head -n1; }
rows() { "$velkinctl" view "$1" --view 0; } # the tree view's item rows, tab-separated
title_of() { rows "$1" | awk -F'\t' -v u="$2" '$1 == u { print $9 }'; }
state_of() { rows "$1" | awk -F'\t' -v u="$2" '$1 == u { print $2 }'; }
# Clicks at `x`,`y` of `window`'s client area.
click_in() { # window x y [button]
    xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"
}
# Velkin's visible windows, its menus among them.
velkin_windows() { xdotool search --onlyvisible --pid "$velkin_pid" 2>/dev/null | wc -l; }
velkin_windows_more_than() { [ "$(velkin_windows)" -gt "$1" ]; }

# ---- 1. A database: the panel shows, hides and comes back with a second start ----
velkin_home
db=$work/notes.velkin
VELKIN_PASSWORD= "$velkinctl" create "$db" >/dev/null
first_uuid=$("$velkinctl" add-note "$db" --title "first note")
second_uuid=$("$velkinctl" add-note "$db" --title "second note")

VELKIN_TRACE=1 "$velkin" "$db" >"$work/velkin1.log" 2>&1 &
velkin_pid=$!
pids+=($velkin_pid)
panel_name='^Velkin - notes\.velkin'
check "the panel shows when the database opens" wait_for 120 visible_named "$panel_name"
panel=$(window_named "$panel_name")
check "the panel can be made the active window" activate_window "$panel"
# Velkin has handled all that its start and the activation set off before the key is pressed,
# and the panel is still the active window then: Alt+F4 closes whichever window is active.
ping_window "$panel" && activate_window "$panel" || echo "    (the panel did not stay active)"
xdotool key alt+F4
check "closing the panel hides it" wait_for 60 hidden_named "$panel_name"
visible_named "$panel_name" && echo "    (the active window: $(xdotool getactivewindow getwindowname 2>&1))"
check "and the program runs on" kill -0 $velkin_pid
timeout 90 "$velkin" >"$work/second.log" 2>&1
check "a second start hands over and ends" test $? -eq 0
check "a second start shows the panel again" wait_for 60 visible_named "$panel_name"

# The item tree of the panel, driven from the keyboard: a new item (Insert), named in its label
# (Ctrl+Enter), moved under another item, put in the trash and taken out again; each step is
# read from the file.
activate_window "$(window_named "$panel_name")"
xdotool key Insert ctrl+Return
xdotool type --delay 30 'typed name'
xdotool key Return
uuid_titled() { rows "$db" | awk -F'\t' -v t="$1" '$9 == t { print $1 }'; }
named() { [ -n "$(uuid_titled 'typed name')" ]; }
check "Insert makes an item whose label takes the typed name" wait_for 60 named
new_uuid=$(uuid_titled 'typed name')
parent_of() { "$velkinctl" tree "$db" | awk -F'\t' -v u="$1" '$1 == u { print $2 }'; }
xdotool key ctrl+Down ctrl+Right
under_a_note() { p=$(parent_of "$new_uuid"); [ "$p" = "$first_uuid" ] || [ "$p" = "$second_uuid" ]; }
check "Ctrl+Down then Ctrl+Right move it under the item above" wait_for 60 under_a_note
xdotool key Delete
trashed() { [ "$(state_of "$db" "$new_uuid")" = 2 ]; }
check "Delete puts it in the trash" wait_for 60 trashed
shown=$(velkin_windows)
xdotool key End Right Down Menu
check "the trashed item's menu opens" wait_for 60 velkin_windows_more_than "$shown"
xdotool key Down Return
restored() { [ "$(state_of "$db" "$new_uuid")" = 0 ]; }
check "Restore from its menu takes it out of the trash" wait_for 60 restored
check "and it keeps the typed name" test "$(title_of "$db" "$new_uuid")" = 'typed name'
at_root() { "$velkinctl" tree "$db" | awk -F'\t' -v u="$new_uuid" '$1 == u && $2 == "" { f = 1 } END { exit !f }'; }
check "it comes back at the root" at_root
# Restored first at the root, it is dragged by its label onto the label of the third row, whose
# child it becomes. Rows are 28 pixels high below the 60-pixel toolbar.
# The tree takes a move that follows the press by less than 80 ms for a click that slipped, so
# the button is held as a hand holds it (measured from when the tree has the press: it has
# answered a ping sent after it) before the first move; the drag has begun once its picture
# shows, as a window of its own.
tree_panel=$(window_named "$panel_name")
shown=$(velkin_windows)
xdotool mousemove --window "$tree_panel" 70 75 mousedown 1
check "the tree takes the press on the label" ping_window "$tree_panel"
sleep 0.2
xdotool mousemove --window "$tree_panel" 70 95
check "a move then begins the drag (its picture shows)" wait_for 60 velkin_windows_more_than "$shown"
xdotool mousemove --window "$tree_panel" 70 110 mousemove --window "$tree_panel" 70 120 \
    mousemove --window "$tree_panel" 70 131 mouseup 1
check "a drag onto another item makes it that item's child" wait_for 60 under_a_note

finish_part_one() {
    kill -TERM "$velkin_pid"
    wait_for 60 bash -c "! kill -0 $velkin_pid 2>/dev/null"
    wait "$velkin_pid"
    check "the program exits with success" test $? -eq 0
}
finish_part_one

# ---- 2. First start: the welcome, then a new database on which F2 works at once ----
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
velkin_home first-start
VELKIN_TRACE=1 "$velkin" >"$work/velkin2.log" 2>&1 &
velkin_pid=$!
pids+=($velkin_pid)
check "the welcome dialog of the first start appears" wait_for 120 visible_named 'Welcome to Velkin'
activate_window "$(window_named 'Welcome to Velkin')"
xdotool key Escape
welcome_panel() { # the panel's welcome, wider than the start-up dialog's 480 pixels
    local w
    w=$(window_named 'Welcome to Velkin') || return 1
    [ -n "$w" ] && [ "$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')" -gt 480 ]
}
check "the panel shows the welcome (the help view)" wait_for 90 welcome_panel
check "no database is made before the welcome is left" test ! -e "$XDG_DATA_HOME/Velkin/db.velkin"
check "the help database is written to its private file" test -s "$XDG_CACHE_HOME/Velkin/tmp/_6158-\$"
welcome=$(window_named 'Welcome to Velkin')
width=$(xdotool getwindowgeometry --shell "$welcome" | sed -n 's/^WIDTH=//p')
activate_window "$welcome"
click_in "$welcome" $((width / 2)) 25 # the Start button, centred at the top
check "Start asks for the new database's password" wait_for 90 visible_named 'db\.velkin'
activate_window "$(window_named 'db\.velkin')"
xdotool type --delay 30 'first-pass'
xdotool key Tab
xdotool type --delay 30 'first-pass'
xdotool key Return
new_db=$XDG_DATA_HOME/Velkin/db.velkin
check "the database is created" wait_for 90 test -s "$new_db"
check "hot keys are watched without a restart" wait_for 60 grep -q -x "velkin: watching raw input" "$work/velkin2.log"
check "the help database's file is gone" test ! -e "$XDG_CACHE_HOME/Velkin/tmp/_6158-\$"

"$target_program" velkin-e2e-target >"$work/target.log" 2>&1 &
pids+=($!)
check "another program's window appears" wait_for 90 visible_named '^velkin-e2e-target$'
check "it is the active window" activate_window "$(window_named '^velkin-e2e-target$')"
xdotool key F2
grabbed() { VELKIN_PASSWORD=first-pass "$velkinctl" view "$new_db" --view 0 | grep -q $'\tvelkin-e2e-target\t'; }
check "F2 stores the other program's window as an item" wait_for 90 grabbed
kill -TERM "$velkin_pid"
wait_for 60 bash -c "! kill -0 $velkin_pid 2>/dev/null"
wait "$velkin_pid"
check "the program exits with success" test $? -eq 0

finish
