#!/usr/bin/env bash
# Grab, fill and the idle lock in a Wayland session, as a user of sway meets them: headless
# sway with the bindings the README gives (F2 and F8 call `velkin-action`, F9 `velkin --action`),
# Velkin and Chromium both native Wayland clients, a D-Bus session and the accessibility bus of
# their own, keys pressed through the virtual keyboard:
#   F2 stores the page shown as a link, with its exact title and full address;
#   F8 and F9 paste the site's login and password into its sign-in form, through the
#   clipboard offered by wl-copy, which afterwards holds what it held before;
#   the look-alike of the form (same title, another site) in a second window in front gets
#   nothing from F9, nor does the address bar, while the real form still gets the password;
#   F7 (bound to `velkin --action lock`) locks Velkin, F6 (`velkin-action unlock`) asks for the
#   password and unlocks;
#   the idle limit set to its least (one minute) in the options dialog, opened by
#   `velkin-action options`, is kept in the settings, and with no input for longer than that
#   Velkin locks, not before.
# What the browser received is what the pages report to the test site; what Velkin stored is
# read with velkinctl.
#
#   wayland_capture_fill.sh VELKIN VELKINCTL
set -u
velkin=$(realpath "$1")
velkinctl=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/capture_pages/session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wayland_session.sh"
give_up_after 480

site_value_is() { [ -f "$site/$1" ] && [ "$(cat "$site/$1")" = "$2" ]; } # file, text
clipboard() { as_user wl-paste --no-newline 2>/dev/null; }

require_wayland_tools
start_wayland_desktop
start_site
# Chromium starts first: one started after keys were typed through wtype would get the keymap
# wtype made for those keys as its first one, and Chromium 156 crashes on that. Accessibility is
# on for the session already, as after an earlier start of Velkin.
title="Velkin grab – café & links"
address="$base/grab.html?from=e2e&lang=fr"
check "accessibility is on for the session" switch_accessibility_on
check "Chromium starts on Wayland" start_chromium "$address"
check "its window shows the page's title" wait_for 90 chromium_window_shows "$title"
check "Velkin opens the database as a Wayland client" start_velkin
check "it runs the Wayland backend" grep -q -F "velkin: no raw key watch" "$log"
check "accessibility is still on" accessibility_enabled

# 1. F2 on a page stores it as a link, with its exact title and its full address.
check "the browser has the focus again" focus_window "$browser_window"
link_stored() { items | awk -F'\t' -v t="$title" -v u="$address" '$9 == t && $10 == u' | grep -q .; }
press_in_browser F2
check "F2 reaches Velkin as hot key 2" wait_for 60 traced_at_least "hot key 2" 1
check "the link is stored with the page's title and full address" wait_for 90 link_stored
check "the notice says it was stored" wait_for 60 notice_is "Grab data successfylly!: $title\\n\\n$address"
check "one item is stored" test "$(item_count)" -eq 1
link=$(items | awk -F'\t' -v u="$address" '$10 == u { print $1 }' | head -n1)
browser_code=$(items | awk -F'\t' -v u="$address" '$10 == u { print $5 }' | head -n1)
check "the link knows the browser it was grabbed from" test "${browser_code:-0}" -gt 0

# 2. F8 and F9 paste the site's login and password into its sign-in form; the clipboard then
#    holds again what the user had copied.
login="e2e.user@example.org"
password='Pa$$ wörd&=+%1'
copied="copied by the user – before the paste"
printf '%s' "$copied" | as_user wl-copy
ctl VELKIN_LOGIN="$login" VELKIN_WEBSITE_PASSWORD="$password" set "$db" "$link" >/dev/null
check "the sign-in page is on the link's website" test "$(ctl login-for "$db" "$base/login.html")" = "$login"
check "the browser shows the sign-in page" show_page "$base/login.html" "Velkin sign in"
press_in_browser F8
check "F8 reaches Velkin as hot key 4" wait_for 60 traced_at_least "hot key 4" 1
check "F8 pastes the login into the focused field" wait_for 60 site_value_is live/login.login "$login"
press_in_browser Tab
press_in_browser F9
check "F9 reaches Velkin as hot key 5" wait_for 60 traced_at_least "hot key 5" 1
check "F9 pastes the password into the next field" wait_for 60 site_value_is live/login.password "$password"
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
check "the clipboard holds what the user copied again" wait_for 60 clipboard_is "$copied"
press_in_browser Return
check "the form is sent" wait_for 60 test -f "$site/sent/login"
check "the site receives the stored login" site_value_is sent/login.login "$login"
check "and the stored password" site_value_is sent/login.password "$password"

# 3. The sign-in page's look-alike on another site (localhost), titled the same, in a second
#    window in front: F9 there pastes nothing; the real page still gets the password; the
#    address bar never does.
rm -f "$site"/live/login.*
check "the first window shows the sign-in page again" show_page "$base/login.html" "Velkin sign in"
press_in_browser Tab
check "a second window shows the look-alike, with the same title" \
    open_second_window "$other/lookalike.html" "Velkin sign in"
check "both windows have the same title" test "$(window_title "$browser_window")" = "$(window_title "${second_window:-0}")"
withheld_before=$(traced "paste 5 withheld")
sent_before=$(traced "paste 5 sent")
press_in "$second_window" Tab
press_in "$second_window" F9
check "F9 on the look-alike is withheld" wait_for 60 traced_at_least "paste 5 withheld" $((withheld_before + 1))
check "and sends nothing" test "$(traced "paste 5 sent")" -eq "$sent_before"
press_in "$second_window" x
check "the look-alike's password field holds only what was typed" wait_for 60 site_value_is live/lookalike.password x

press_in_browser F9
check "F9 on the real page, now in front, pastes its password" wait_for 60 site_value_is live/login.password "$password"
check "and says so" traced_at_least "paste 5 sent" $((sent_before + 1))
press_in_browser ctrl+l
press_in_browser F9
check "F9 with the address bar focused is withheld" \
    wait_for 60 traced_at_least "paste 5 withheld" $((withheld_before + 2))
press_in_browser Escape

# 4. F7 in the browser: sway runs `velkin --action lock`, and Velkin locks.
check "not locked before" test "$(traced "locked")" -eq 0
press_in_browser F7
check "F7 reaches Velkin as the lock action" wait_for 60 traced_at_least "action lock" 1
check "and Velkin locks" wait_for 60 traced_at_least "locked" 1

# 5. F6: sway runs `velkin-action unlock`; locked, Velkin asks for the password, which unlocks.
press_in_browser F6
check "F6 reaches Velkin as the unlock action" wait_for 60 traced_at_least "action unlock" 1
check "locked, it asks for the password" wait_for 90 traced_at_least "unlock dialog" 1
check "in a window that gets the focus" wait_for 90 velkin_has_focus
as_user wtype "$db_password"
type_key Return
check "the password unlocks" wait_for 60 traced_at_least "unlocked" 1

# 6. The idle limit at its least, one minute (the options allow no less), through the options
#    dialog: its page list has the focus, End goes to the options page, two Tabs to the minutes,
#    two back to the list, where Return takes the default button, OK.
has_velkin_focus_titled() { # title
    local w
    w=$(focused_window) && [ -n "$w" ] &&
        windows | awk -F'\t' -v w="$w" -v p="$velkin_pid" -v t="$1" '$1 == w && $2 == p && $4 == t' | grep -q .
}
options_shown() { windows | awk -F'\t' -v p="$velkin_pid" '$2 == p && $4 ~ /^Settings  ->  /' | grep -q .; }
idle_minutes_are() { [ "$(ctl settings | sed -n 's/^nIdleMinutes: //p')" = "$1" ]; }
check "the idle limit is three minutes at first" idle_minutes_are 3
as_user "$(dirname "$velkin")/velkin-action" options
check "velkin-action opens the options, which get the focus" wait_for 90 has_velkin_focus_titled "Settings  ->  Database"
type_key End
check "End shows the options page" wait_for 60 has_velkin_focus_titled "Settings  ->  Options"
type_key Tab
type_key Tab
type_key ctrl+a
as_user wtype 1
type_key shift+Tab
type_key shift+Tab
# The last input before the idle time.
last_input=$(date +%s)
type_key Return
options_gone() { ! options_shown; }
check "OK closes the dialog" wait_for 60 options_gone
check "the settings keep one minute" idle_minutes_are 1

# 7. No input for longer than the idle limit: Velkin locks, and not before the minute is over
#    (the check, every two seconds, locks once more than 60 idle seconds have passed).
check "still unlocked" test "$(traced "locked")" -eq 1
check "Velkin locks after the idle limit" wait_for 180 traced_at_least "locked" 2
idle=$(($(date +%s) - last_input))
check "no sooner than a minute after the last input (${idle} s)" test "$idle" -ge 60

# 8. The end of the session ends Velkin cleanly.
stop_velkin
check "Velkin exits with success" test $? -eq 0

finish
