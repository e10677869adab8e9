#!/usr/bin/env bash
# Drops as a user makes them, under a real X server (Xvfb) with openbox, a D-Bus session and
# the accessibility bus: a link dragged with the mouse (xdotool) from a page in Chromium onto
# the float basket is stored with the link's title and the browser it came from; a double
# click on the basket opens the main panel; a text file dragged onto the panel becomes a note
# titled by the file's name. No file manager is installed here, so the file is dragged from a
# small Qt program that offers it as a file manager does (text/uri-list with a file: URI).
#
#   drop_basket.sh VELKIN VELKINCTL DRAG_SOURCE
set -u
velkin=$1
velkinctl=$2
drag_source=$3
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
basket=
panel=
source_window=

require_session_tools
start_desktop
check "the accessibility bus comes up" start_accessibility_bus
check "Velkin opens the database" start_velkin
check "the float basket shows" wait_for 60 visible_named '^Velkin basket$'
basket=$(window_named '^Velkin basket$')

# 1. A link dragged from a page in Chromium onto the basket.
link_address="https://example.org/dropped?from=chromium"
link_title="Dropped link – café"
cat >"$work/links.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><title>Velkin drop source</title></head>
<body style="margin:0"><a href="$link_address" style="display:block;position:fixed;inset:0;font-size:40px">$link_title</a></body></html>
HTML
check "Chromium starts" start_chromium "file://$work/links.html"
check "its window shows the page" wait_for 90 chromium_window_shows "Velkin drop source"
geometry_of "$browser_window"
start_x=$((X + WIDTH * 3 / 4))
start_y=$((Y + HEIGHT * 2 / 3))
geometry_of "$basket"
check "the link is dragged onto the basket" drag "$browser_window" "$start_x" "$start_y" "$basket" $((X + 20)) $((Y + 20))
link_stored() { items | awk -F'\t' -v t="$link_title" -v u="$link_address" '$9 == t && $10 == u' | grep -q .; }
check "the link is stored with its title" wait_for 90 link_stored
browser_code=$(items | awk -F'\t' -v u="$link_address" '$10 == u { print $5 }' | head -n1)
check "with the browser it was dragged from" test "${browser_code:-0}" -gt 0

# 2. A double click on the basket opens the panel.
xdotool mousemove $((X + 20)) $((Y + 20)) click --repeat 2 --delay 80 1
check "a double click on the basket opens the panel" wait_for 60 visible_named '^Velkin - '
panel=$(window_named '^Velkin - ')

# 3. A text file dragged onto the panel's toolbar.
printf '\xef\xbb\xbfMilk\nBread – fresh\n' >"$work/Shopping list.txt"
"$drag_source" "$work/Shopping list.txt" >"$work/drag-source.log" 2>&1 &
pids+=($!)
find_source() { source_window=$(window_named '^Velkin drag source$'); [ -n "$source_window" ]; }
check "the drag source shows" wait_for 90 find_source
# Beside the panel, which stays on top of everything.
xdotool windowmove --sync "$source_window" 990 20
activate_window "$source_window"
geometry_of "$source_window"
from_x=$((X + WIDTH / 2))
from_y=$((Y + HEIGHT / 2))
geometry_of "$panel"
notes_before=$(item_count)
check "the file is dragged onto the panel" drag "$source_window" "$from_x" "$from_y" "$panel" $((X + WIDTH / 2)) $((Y + 30))
note_stored() { items | awk -F'\t' '$9 == "Shopping list" && $10 == ""' | grep -q .; }
check "the file becomes a note titled by its name" wait_for 90 note_stored
note=$(items | awk -F'\t' '$9 == "Shopping list" { print $1 }' | head -n1)
check "holding the file's text without its byte order mark" \
    test "$(item_field "${note:-none}" doc)" = 'Milk\nBread – fresh\n'
check "one item more" test "$(item_count)" -eq $((notes_before + 1))
check "the source saw a copy" wait_for 60 grep -q '^drag ended: 1$' "$work/drag-source.log"

finish
