#!/usr/bin/env bash
# Actions by name, as a desktop's key bindings run them: `velkin --action grab-link` with
# Chromium in front stores the page (its exact title and full address), through the running
# copy, under Xvfb with a window manager, a D-Bus session and the accessibility bus. Without a
# running copy the command says so and starts nothing; an unknown name lists the names. The
# small `velkin-action NAME` behaves the same.
#
#   action_x11.sh VELKIN VELKINCTL VELKIN_ACTION
set -u
velkin=$1
velkinctl=$2
velkin_action=$3
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/capture_pages/session.sh"
give_up_after 200

require_session_tools
start_desktop
check "the accessibility bus comes up" start_accessibility_bus
start_site

# Nothing runs yet: the command ends with 1, says why, and leaves no Velkin behind.
"$velkin" --action grab-link >"$work/none.out" 2>"$work/none.err"
check "with no running copy the action ends with 1" test $? -eq 1
check "and says that Velkin is not running" grep -q "Velkin is not running" "$work/none.err"
check "and does not become the running copy" test ! -e "$XDG_RUNTIME_DIR/CInstanceChecker_MMF_Velkin"
"$velkin_action" grab-link >"$work/none.out" 2>"$work/none.err"
check "velkin-action ends with 1 too" test $? -eq 1
check "and says why" grep -q "Velkin is not running" "$work/none.err"

check "Velkin opens the database and watches the hot keys" start_velkin

"$velkin" --action grab-page >"$work/unknown.out" 2>"$work/unknown.err"
check "an unknown action ends with 2" test $? -eq 2
check "and lists the names" grep -q -x "  paste-note-10" "$work/unknown.err"
"$velkin_action" grab-page >"$work/unknown.out" 2>"$work/unknown.err"
check "velkin-action ends with 2 for it too" test $? -eq 2
check "and lists the names" grep -q -x "  open-link-10" "$work/unknown.err"

title="Velkin grab – café & links"
address="$base/grab.html?from=action&lang=fr"
check "Chromium starts" start_chromium "$address"
check "its window shows the page's title" wait_for 90 chromium_window_shows "$title"
link_stored() { items | awk -F'\t' -v t="$title" -v u="$address" '$9 == t && $10 == u' | grep -q .; }
"$velkin" --action grab-link
check "the action is handed over" test $? -eq 0
check "it reaches Velkin as hot key 2" wait_for 60 traced_at_least "hot key 2" 1
check "the link is stored with the page's title and full address" wait_for 90 link_stored
check "one item is stored" test "$(item_count)" -eq 1
"$velkin_action" grab-link
check "velkin-action hands it over too" test $? -eq 0
check "and it reaches Velkin as hot key 2" wait_for 60 traced_at_least "hot key 2" 2

stop_velkin
check "Velkin exits with success" test $? -eq 0

finish
