#!/usr/bin/env bash
# A login typed into the note editor is the one F8 pastes, under a real X server (Xvfb) with a
# window manager, a D-Bus session and the accessibility bus, against Chromium on the sign-in
# page of a local test site: the panel opened by a second start, the site's link selected in the
# item tree, a login typed into the editor's login box and the focus moved on with Tab; then F8
# on the sign-in form fills the login field with exactly that login.
#
#   editor_fill.sh VELKIN VELKINCTL
set -u
velkin=$1
velkinctl=$2
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/capture_pages/session.sh"
give_up_after 200

site_value_is() { [ -f "$site/$1" ] && [ "$(cat "$site/$1")" = "$2" ]; } # file, text

require_session_tools
start_desktop
check "the accessibility bus comes up" start_accessibility_bus
start_site
ctl create "$db" >/dev/null || { echo "FAILED: velkinctl cannot create a database"; exit 1; }
address="$base/login.html"
link=$(ctl add-link "$db" --title "Velkin sign in" --url "$address" | cut -f2)
check "the database holds the sign-in page's link" test -n "$link"
check "Velkin opens the database and watches the hot keys" start_velkin
check "Chromium starts on the sign-in page" start_chromium "$address"
check "its window shows the page" wait_for 90 chromium_window_shows "Velkin sign in"

# The panel, by a second start, made wide enough for both panes.
timeout 90 "$velkin" >"$work/second.log" 2>&1
panel_shown() { xdotool search --onlyvisible --name '^Velkin - ' >/dev/null 2>&1; }
check "a second start shows the panel" wait_for 90 panel_shown
panel=$(xdotool search --onlyvisible --name '^Velkin - ' | head -n1)
[ -n "$panel" ] || exit 1
xdotool windowsize --sync "$panel" 900 600
check "the panel can be made the active window" activate_window "$panel"

# The link is the tree's first row (28 pixels high below the 60-pixel toolbar); the editor's
# login box sits 92 pixels below the editor's top, 83 pixels right of its left edge, the editor
# right of the 250-pixel tree pane. Each click is taken in (the panel has answered a ping sent
# after it) before the next.
xdotool mousemove --window "$panel" 70 75 click 1
check "the panel takes the click on the link" ping_window "$panel"
xdotool mousemove --window "$panel" 350 162 click 1
check "and the click into the login box" ping_window "$panel"
login="typed.in.editor@example.org"
xdotool type --delay 30 "$login"
xdotool key Tab
stored_login_is() { [ "$(ctl login-for "$db" "$address")" = "$1" ]; }
check "leaving the login box stores the typed login" wait_for 60 stored_login_is "$login"

check "the browser shows the sign-in page" show_page "$address" "Velkin sign in"
press_in_browser F8
check "F8 reaches Velkin as hot key 4" wait_for 60 traced_at_least "hot key 4" 1
check "the login field holds exactly the typed login" wait_for 60 site_value_is live/login.login "$login"

stop_velkin
check "Velkin exits with success" test $? -eq 0

finish
