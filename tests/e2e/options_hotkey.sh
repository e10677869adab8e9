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

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
visible_named() { [ -n "$(window_named "$1")" ]; }
geometry_of() { # window; sets X, Y, WIDTH, HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1")"
}

require_session_tools
start_desktop
check "the accessibility bus comes up" start_accessibility_bus
start_site
check "Velkin opens the database and watches the hot keys" start_velkin
check "the float basket shows" wait_for 10 visible_named '^Velkin basket$'
basket=$(window_named '^Velkin basket$')

title="Velkin grab – café & links"
address="$base/grab.html?from=options"
check "Chromium starts" start_chromium "$address"
check "its window shows the page's title" wait_for 30 chromium_window_shows "$title"

# 1. The basket's menu: Options, then Setting.
geometry_of "$basket"
xdotool mousemove $((X + 20)) $((Y + 20)) click 3
sleep 1
xdotool key Down Down Down Right
sleep 0.5
xdotool key Down Return
check "the options dialog opens from the basket's menu" wait_for 10 visible_named '^Settings  ->  '
dialog=$(window_named '^Settings  ->  ')
check "the dialog is the active window" activate_window "$dialog"

# 2. The hot key page (the row below the database page, which is selected at first), its first
#    edit (the grab), and F4 pressed while the edit has the focus.
xdotool key Down
check "the hot key page is shown" wait_for 10 visible_named '^Settings  ->  Hot keys$'
xdotool key Tab
sleep 0.5
xdotool key F4
sleep 0.5
check "F4 in the edit grabs nothing" test "$(traced "hot key 2")" -eq 0
# OK: Return, from the page list (the edit takes every key as a hot key).
geometry_of "$dialog"
xdotool mousemove $((X + 60)) $((Y + HEIGHT - 120)) click 1
sleep 0.3
xdotool key Return
check "OK closes the dialog" wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Settings  ->  ' >/dev/null"

# 3. F2 no longer grabs; F4 does.
link_stored() { items | awk -F'\t' -v t="$title" -v u="$address" '$9 == t && $10 == u' | grep -q .; }
press_in_browser F2
sleep 3
check "F2 no longer grabs" test "$(traced "hot key 2")" -eq 0
check "nothing is stored" test "$(item_count)" -eq 0
press_in_browser F4
check "F4 reaches Velkin as the grab" wait_for 10 traced_at_least "hot key 2" 1
check "the page is stored with its title and address" wait_for 30 link_stored

[ $failures -eq 0 ] || show_logs
finish
