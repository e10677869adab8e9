#!/usr/bin/env bash
# Key press to stored row: the time from pressing F2 in Chromium to Velkin's notice that the
# link is stored (written once the row is in the database), in an X11 session (Xvfb, openbox)
# or a Wayland one (headless sway, F2 bound to `velkin-action grab-link`, so the time of
# starting that second copy is part of it). The stored link is deleted between presses.
# Printed: each press, then the median and spread.
#
#   bench/grab_press_to_row.sh x11|wayland [BUILD_DIR (build/release)] [PRESSES (20)]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:?x11 or wayland}
build=$(realpath "${2:-$here/build/release}")
presses=${3:-20}
velkin=$build/ui/velkin
velkinctl=$build/tools/velkinctl/velkinctl
if [ "$mode" = x11 ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$mode" "$build" "$presses"
fi
source "$here/tests/e2e/x11_session.sh"
source "$here/tests/e2e/capture_pages/session.sh"
fail() { echo "grab_press_to_row: $1 (the logs follow)" >&2; exit 1; }

page_title="Velkin grab – café & links"
if [ "$mode" = wayland ]; then
    source "$here/tests/e2e/wayland_session.sh"
    require_wayland_tools
    start_wayland_desktop
    start_site
    page="$base/grab.html?timing=1"
    switch_accessibility_on || fail "accessibility cannot be switched on"
    start_chromium "$page" || fail "Chromium did not start"
    start_velkin || fail "Velkin did not open the database"
    ready_to_press() { focus_window "$browser_window"; }
    press() { as_user wtype -k F2; }
else
    require_session_tools
    start_desktop
    start_accessibility_bus || fail "the accessibility bus did not start"
    start_site
    page="$base/grab.html?timing=1"
    start_velkin || fail "Velkin did not open the database"
    start_chromium "$page" || fail "Chromium did not start"
    ready_to_press() { activate_window "$browser_window"; }
    press() { xdotool key F2; }
fi
wait_for 120 chromium_window_shows "$page_title" || fail "Chromium does not show the page"

link_of_page() { items | awk -F'\t' -v u="$page" '$10 == u { print $1 }'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

echo "key press to stored row, $mode session: $presses presses of F2, $(basename "$build") build"
: >"$work/times"
for n in $(seq "$presses"); do
    ready_to_press || fail "press $n: the browser did not get the focus"
    before=$(notice_count)
    start=$(now_ms)
    press
    until [ "$(notice_count)" -gt "$before" ]; do
        [ $(($(now_ms) - start)) -lt 120000 ] || fail "press $n: no notice"
    done
    end=$(now_ms)
    notice_is "Grab data successfylly!: $page_title\\n\\n$page" || fail "press $n: $(notices | tail -n1)"
    printf 'press %2d: %6d ms\n' "$n" $((end - start))
    echo $((end - start)) >>"$work/times"
    for uuid in $(link_of_page); do ctl delete "$db" "$uuid" >/dev/null; done
done
sort -n "$work/times" | awk '{ v[NR] = $1 }
    function at(q,   i) { i = 1 + q * (NR - 1); return v[int(i)] + (i - int(i)) * (v[int(i) + 1] - v[int(i)]) }
    END { printf "median %.0f ms   quartiles %.0f .. %.0f   min %d   max %d\n", at(0.5), at(0.25), at(0.75), v[1], v[NR] }'
stop_velkin
