#!/usr/bin/env bash
# The options dialog as a user meets it, under a real X server (Xvfb) with openbox, a D-Bus
# session and the accessibility bus, with Chromium on a page of the local test site: the
# dialog is opened from the float basket's menu, the grab hot key is changed from F2 to F4 by
# typing F4 into its edit, and after OK F4 grabs the page in Chromium while F2 does nothing.
# Everything is typed and clicked with xdotool.
#
#   options_hotkey.sh VELKIN VELKINCTL
set -u
velkin=$1
velkinctl=$2
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/capture_pages/session.sh"
give_up_after 200

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
visible_named() { [ -n "$(window_named "$1")" ]; }
# Sets X, Y, WIDTH, HEIGHT; a window that is gone leaves them 0, so that what follows fails
# its checks rather than the script.
geometry_of() { # window
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)"
}
# Velkin's visible windows, its menus among them.
velkin_windows() { xdotool search --onlyvisible --pid "$velkin_pid" 2>/dev/null | wc -l; }
velkin_windows_more_than() { [ "$(velkin_windows)" -gt "$1" ]; }
basket=
dialog=

require_session_tools
start_desktop
check "the accessibility bus comes up" start_accessibility_bus
start_site
check "Velkin opens the database and watches the hot keys" start_velkin
check "the float basket shows" wait_for 60 visible_named '^Velkin basket$'
basket=$(window_named '^Velkin basket$')

title="Velkin grab – café & links"
address="$base/grab.html?from=options"
check "Chromium starts" start_chromium "$address"
check "its window shows the page's title" wait_for 90 chromium_window_shows "$title"

# 1. The basket's menu: Options, then Setting; each menu is typed into once it shows.
geometry_of "$basket"
shown=$(velkin_windows)
xdotool mousemove $((X + 20)) $((Y + 20)) click 3
check "the basket's menu opens" wait_for 60 velkin_windows_more_than "$shown"
xdotool key Down Down Down Right
check "its Options menu opens" wait_for 60 velkin_windows_more_than $((shown + 1))
xdotool key Down Return
check "the options dialog opens from the basket's menu" wait_for 60 visible_named '^Settings  ->  '
dialog=$(window_named '^Settings  ->  ')
check "the dialog is the active window" activate_window "$dialog"

# 2. The hot key page (the row below the database page, which is selected at first), its first
#    edit (the grab), and F4 pressed while the edit has the focus. The edit takes the key from
#    the raw key watch, beside the dialog's own events: it is clicked away from only once the
#    dialog has answered pings sent after the key.
xdotool key Down
check "the hot key page is shown" wait_for 60 visible_named '^Settings  ->  Hot keys$'
xdotool key Tab F4
check "the dialog takes in the key" ping_window "$dialog"
check "and what came with it" ping_window "$dialog"
# OK: Return, from the page list (the edit takes every key as a hot key).
geometry_of "$dialog"
xdotool mousemove $((X + 60)) $((Y + HEIGHT - 120)) click 1 key Return
check "OK closes the dialog" wait_for 60 bash -c "! xdotool search --onlyvisible --name '^Settings  ->  ' >/dev/null"
grab_key_is() { [ "$(ctl settings | sed -n 's/^hotKeys\[GrabLink\]: //p')" = "$1" ]; }
check "the settings keep F4 as the grab" grab_key_is F4

# 3. F2 no longer grabs; F4 does.
link_stored() { items | awk -F'\t' -v t="$title" -v u="$address" '$9 == t && $10 == u' | grep -q .; }
press_in_browser F2
press_in_browser F4
check "F4 reaches Velkin as the grab" wait_for 60 traced_at_least "hot key 2" 1
check "the page is stored with its title and address" wait_for 90 link_stored
check "the notice says it was stored" wait_for 60 notice_is "Grab data successfylly!: $title\\n\\n$address"
# F7 (the lock) after them: Velkin handles the keys in turn, so once F7 has reached it, F2 and
# the F4 typed into the edit would have grabbed too.
press_in_browser F7
check "F7 after them reaches Velkin" wait_for 60 traced_at_least "hot key 9" 1
check "neither F4 in the edit nor F2 grabbed: one grab in all" test "$(traced "hot key 2")" -eq 1
check "one notice" test "$(notice_count)" -eq 1
check "one item is stored" test "$(item_count)" -eq 1

finish
