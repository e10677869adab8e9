#!/usr/bin/env bash
# The time of a link grab (F2) against Chromium showing a page of 5,000 elements, under Xvfb
# with a window manager, a D-Bus session and the accessibility bus. F2 is pressed N times; the
# stored link is deleted with velkinctl between presses, so every press stores the link again.
# Velkin's trace gives each grab's total time and the part spent waiting in accessibility
# calls; printed: each grab, then the median and spread of the total and of the time outside
# accessibility calls (total minus accessibility).
#
#   bench/grab_timing.sh [BUILD_DIR (build/release)] [PRESSES (21)] [ELEMENTS (5000)]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
presses=${2:-21}
elements=${3:-5000}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exec dbus-run-session -- "$0" "$build" "$presses" "$elements"
velkin=$build/ui/velkin
velkinctl=$build/tools/velkinctl/velkinctl
source "$here/tests/e2e/x11_session.sh"
source "$here/tests/e2e/capture_pages/session.sh"
fail() { echo "grab_timing: $1 (the logs follow)" >&2; exit 1; }

require_session_tools
start_desktop
start_accessibility_bus || fail "the accessibility bus did not start"
start_site
start_velkin || fail "Velkin did not open the database"
page="$base/big.html?n=$elements"
start_chromium "$page" || fail "Chromium did not start"
wait_for 120 chromium_window_shows "Velkin big page $elements" || fail "Chromium does not show the page"

timings() { sed -n 's/^velkin: grab 2 took \([0-9.]*\) ms, \([0-9.]*\) ms in accessibility$/\1 \2/p' "$log"; }
timing_count() { timings | wc -l; }
timings_more_than() { [ "$(timing_count)" -gt "$1" ]; }
link_of_page() { items | awk -F'\t' -v u="$page" '$10 == u { print $1 }'; }
page_stored() { [ -n "$(link_of_page)" ]; }

echo "grab timing: $presses presses of F2, Chromium showing $elements elements, $(basename "$build") build"
for press in $(seq "$presses"); do
    before=$(timing_count)
    press_in_browser F2
    wait_for 120 timings_more_than "$before" || fail "press $press: no timing line"
    # Each timing must be that of a real grab: one that stored the page.
    wait_for 60 page_stored || fail "press $press: the page was not stored ($(notices | tail -n1))"
    notice_is "Grab data successfylly!: Velkin big page $elements\\n\\n$page" ||
        fail "press $press: unexpected notice: $(notices | tail -n1)"
    timings | tail -n1 | awk -v n="$press" '{ printf "grab %2d: %8.1f ms total, %8.1f ms in accessibility, %8.1f ms outside\n", n, $1, $2, $1 - $2 }'
    for uuid in $(link_of_page); do ctl delete "$db" "$uuid" >/dev/null; done
    page_stored && fail "press $press: the stored link could not be deleted"
done

# Median, quartiles and extremes of one column of numbers.
summary() { # label
    sort -n | awk -v label="$1" '
        { v[NR] = $1 }
        function at(q,   i) { i = 1 + q * (NR - 1); return v[int(i)] + (i - int(i)) * (v[int(i) + 1] - v[int(i)]) }
        END { printf "%-22s median %8.1f ms   quartiles %8.1f .. %8.1f (spread %.1f)   min %8.1f   max %8.1f\n",
                     label, at(0.5), at(0.25), at(0.75), at(0.75) - at(0.25), v[1], v[NR] }'
}
timings | tail -n "$presses" | awk '{ print $1 }' | summary "total grab"
timings | tail -n "$presses" | awk '{ print $1 - $2 }' | summary "outside accessibility"
stop_velkin
