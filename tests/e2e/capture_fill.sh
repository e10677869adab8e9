#!/usr/bin/env bash
# The grab and fill hot keys as a user meets them, against Chromium under a real X server
# (Xvfb) with a window manager, a D-Bus session and the accessibility bus, on pages of a local
# test site:
#   F2 stores the page shown as a link (its exact title and full address) and says so; F2 again
#   says the address is already stored and stores nothing;
#   F8 and F9 paste the login and password kept for the site into the sign-in form; with a
#   look-alike of that form (same title, another site) in a second window in front, F9 pastes
#   nothing there, nor into the address bar, while the real form still gets the password;
#   Ctrl+digit pastes the note of that paste key;
#   Ctrl+Super+C stores the selected text (the X selection) as a note;
#   Alt+digit opens the link of that open key in the browser it was grabbed from.
# What the browser received is what the pages report to the server (field values as they
# change, forms as submitted, pages requested); what Velkin stored is read with velkinctl.
# Display, session bus, home and folders are the script's own, and go with it.
#
#   capture_fill.sh VELKIN VELKINCTL
set -u
velkin=$1
velkinctl=$2
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/capture_pages/session.sh"
give_up_after 200

# A value the page has reported (live) or a form has sent (sent), compared byte for byte.
site_value_is() { [ -f "$site/$1" ] && [ "$(cat "$site/$1")" = "$2" ]; } # file, text
site_file_is() { [ -f "$site/$1" ] && cmp -s "$site/$1" "$2"; }         # file, expected file

require_session_tools
start_desktop
check "the accessibility bus comes up" start_accessibility_bus
start_site
check "Velkin opens the database and watches the hot keys" start_velkin own-mounts
check "Velkin switches accessibility on for the session" accessibility_enabled

# 1. F2 on a page stores it as a link, with its exact title and its full address.
title="Velkin grab – café & links"
address="$base/grab.html?from=e2e&lang=fr"
check "Chromium starts" start_chromium "$address"
check "its window shows the page's title" wait_for 90 chromium_window_shows "$title"
check "the browser can be started the way Velkin starts it" browser_for_velkin

link_stored() { items | awk -F'\t' -v t="$title" -v u="$address" '$9 == t && $10 == u' | grep -q .; }
press_in_browser F2
check "F2 reaches Velkin as hot key 2" wait_for 60 traced_at_least "hot key 2" 1
check "the link is stored with the page's title and full address" wait_for 90 link_stored
check "the notice says it was stored" wait_for 60 notice_is "Grab data successfylly!: $title\\n\\n$address"
check "one item is stored" test "$(item_count)" -eq 1
link=$(items | awk -F'\t' -v u="$address" '$10 == u { print $1 }' | head -n1)
browser_code=$(items | awk -F'\t' -v u="$address" '$10 == u { print $5 }' | head -n1)
check "the link knows the browser it was grabbed from" test "${browser_code:-0}" -gt 0
check "its stored fields agree" test "$(item_field "$link" url)" = "$address"
check "the grab reports its time" wait_for 60 grep -q -E '^velkin: grab 2 took [0-9.]+ ms, [0-9.]+ ms in accessibility$' "$log"

# 2. F2 again: the address is already stored; nothing is added.
notices_before=$(notice_count)
press_in_browser F2
check "F2 again reaches Velkin" wait_for 60 traced_at_least "hot key 2" 2
check "a second notice is given" wait_for 90 notices_more_than "$notices_before"
check "it says the address is already stored" \
    notice_is "Grab data failed!: $address\\n\\nThe website address has been exited in the database."
check "nothing is added" test "$(item_count)" -eq 1

# 3. F8 and F9 paste the site's login and password into its sign-in form.
login="e2e.user@example.org"
password='Pa$$ wörd&=+%1'
VELKIN_LOGIN="$login" VELKIN_WEBSITE_PASSWORD="$password" ctl set "$db" "$link" >/dev/null
check "the sign-in page is on the link's website" test "$(ctl login-for "$db" "$base/login.html")" = "$login"
check "the browser shows the sign-in page" show_page "$base/login.html" "Velkin sign in"
press_in_browser F8
check "F8 reaches Velkin as hot key 4" wait_for 60 traced_at_least "hot key 4" 1
check "F8 pastes the login into the focused field" wait_for 60 site_value_is live/login.login "$login"
press_in_browser Tab
press_in_browser F9
check "F9 reaches Velkin as hot key 5" wait_for 60 traced_at_least "hot key 5" 1
check "F9 pastes the password into the next field" wait_for 60 site_value_is live/login.password "$password"
press_in_browser Return
check "the form is sent" wait_for 60 test -f "$site/sent/login"
check "the site receives the stored login" site_value_is sent/login.login "$login"
check "and the stored password" site_value_is sent/login.password "$password"

# 3b. The sign-in page's look-alike on another site (localhost), titled the same, in a second
#     window in front: F9 there pastes nothing, though the real page is open in the first
#     window; the real page still gets the password; the address bar never does.
rm -f "$site"/live/login.*
check "the first window shows the sign-in page again" show_page "$base/login.html" "Velkin sign in"
# The user had gone on to its password field there.
press_in_browser Tab
check "a second window shows the look-alike, with the same title" \
    open_second_window "$other/lookalike.html" "Velkin sign in"
check "both windows have the same title" \
    test "$(xdotool getwindowname "$browser_window")" = "$(xdotool getwindowname "${second_window:-0}")"
withheld_before=$(traced "paste 5 withheld")
sent_before=$(traced "paste 5 sent")
press_in "$second_window" Tab
press_in "$second_window" F9
check "F9 on the look-alike is withheld" wait_for 60 traced_at_least "paste 5 withheld" $((withheld_before + 1))
check "and sends nothing" test "$(traced "paste 5 sent")" -eq "$sent_before"
# What the user types next is all the field holds: nothing was pasted before it.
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
press_in "$second_window" ctrl+w
check "the second window closes" wait_for 60 bash -c "! xdotool getwindowname $second_window >/dev/null 2>&1"

# 4. Ctrl+2 pastes the note of paste key 2 (before any second tab: Chromium also takes
#    Ctrl+digit to mean that tab).
printf 'A note for Ctrl+2\nits second line – ünïcode & <b>' >"$work/note.txt"
note=$(ctl add-note "$db" --title "Paste key note" --text-file "$work/note.txt")
ctl set "$db" "$note" --paste-key 2 >/dev/null
check "the browser shows the note page" show_page "$base/note.html" "Velkin note target"
press_in_browser ctrl+2
check "Ctrl+2 reaches Velkin as hot key 7" wait_for 60 traced_at_least "hot key 7" 1
check "the note's text is pasted into the text area" wait_for 60 site_file_is live/note.text "$work/note.txt"
press_in_browser Tab
press_in_browser Return
check "the form is sent" wait_for 60 test -f "$site/sent/note"
check "the site receives the note's text" site_file_is sent/note.text "$work/note.txt"

# 5. Ctrl+Super+C stores the selected text as a note.
sentence="Selected words for a Velkin note, grabbed from the X selection."
check "the browser shows the page to select from" show_page "$base/select.html" "Velkin selection"
selected() { [ -s "$site/live/select.text" ] && grep -q -F "$sentence" "$site/live/select.text"; }
# A triple click selects the paragraph, which fills the page, and makes it the X selection. A
# page that has just been shown may not take the clicks yet, so they are repeated until the
# page says its paragraph is selected.
select_paragraph() {
    local _
    activate_window "$browser_window" || return 1
    eval "$(xdotool getwindowgeometry --shell "$browser_window")"
    for _ in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$browser_window" $((WIDTH / 3)) $((HEIGHT / 2)) click --repeat 3 --delay 80 1
        wait_for 10 selected && return 0
    done
    return 1
}
check "the page's paragraph is selected" select_paragraph
items_before=$(item_count)
more_items_than() { [ "$(item_count)" -gt "$1" ]; }
# The left Windows key (Super_L) pressed as a keyboard sends it: "xdotool key ctrl+super+c"
# presses some key of the Mod4 modifier, which on Xvfb is not the left Windows key the default
# hot key names.
check "the browser is in front for the combination" activate_window "$browser_window"
xdotool keydown Control_L keydown Super_L key c keyup Super_L keyup Control_L
check "Ctrl+Super+C reaches Velkin as hot key 3" wait_for 60 traced_at_least "hot key 3" 1
check "a note item is stored" wait_for 60 more_items_than "$items_before"
grabbed=$(items | awk -F'\t' -v n="$note" -v l="$link" '$1 != n && $1 != l && $10 == "" { print $1 }' | head -n1)
grabbed_is() { [ -n "$grabbed" ] && [ "$(item_field "$grabbed" "$1")" = "$2" ]; } # field, value
check "the note holds exactly the selected text" grabbed_is doc "$(escaped <"$site/live/select.text" 2>/dev/null)"
check "its title is the selected sentence" grabbed_is title "$sentence"
check "the notice names it and its size" wait_for 60 notice_is \
    "Grab data successfylly!: $sentence\\n\\nData size :  $(item_field "$grabbed" docSize 2>/dev/null)"

# 6. Alt+3 opens the link of open key 3 in the browser it was grabbed from: Chromium, which
#    shows it in a new tab of its window.
opened="$base/opened.html?by=key"
opened_link=$(ctl add-link "$db" --title "Velkin opened by its key" --url "$opened" --browser "$browser_code" | cut -f2)
ctl set "$db" "$opened_link" --open-key 3 >/dev/null
check "the open key is set" test "$(item_field "$opened_link" openUrlKey)" = 3
press_in_browser alt+3
check "Alt+3 reaches Velkin as hot key 6" wait_for 60 traced_at_least "hot key 6" 1
check "the browser asks the site for the link's page" wait_for 120 requested "/opened.html?by=key"
check "in a tab of the window it was grabbed from" \
    wait_for 90 window_shows "$browser_window" "Velkin opened by its key"

# 7. The end of the session ends Velkin cleanly.
stop_velkin
check "Velkin exits with success" test $? -eq 0

finish
