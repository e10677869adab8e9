#!/usr/bin/env bash
# Browser capture against a real browser: under Xvfb with openbox, a D-Bus session and the
# accessibility bus, Chromium shows pages served from a local test server, and the capture of
# its window returns the page's title and full address (scheme included, over 255 bytes when
# it is long); a program without accessibility, and a browser that has frozen, yield their
# titles alone, without hanging; the X11 window backend
# passes its own tests on this display. Display, session bus, home and folders are the
# script's own; everything started here is stopped here, by process id.
#
#   browser_capture.sh PROBE X11_WINDOWS_TESTS
set -u
probe=$1
x11_tests=$2
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
give_up_after 200

require_session_tools

start_display

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A session bus of our own, then the accessibility bus that programs find through it.
own_session_bus
check "the accessibility bus comes up" start_accessibility_bus

# Velkin switches accessibility on for the session, before the browser starts.
check "accessibility is switched on for the session" "$probe" switch-on

check "the X11 window backend passes its tests on a real display" "$x11_tests" --gtest_brief=1

check "a program without accessibility yields its title alone, at once" "$probe" own-window

# The test pages, from a server on the loopback address and a port of its own choosing.
mkdir -p "$work/www"
printf '<!doctype html><html><head><meta charset="utf-8"><title>Velkin capture - caf\xc3\xa9 test</title></head><body><p>A page to grab.</p><input type="text"></body></html>' >"$work/www/page.html"
printf '<!doctype html><html><body><p>A page without a title.</p></body></html>' >"$work/www/untitled.html"
(cd "$work/www" && exec python3 -u -m http.server 0 --bind 127.0.0.1) >"$work/http.log" 2>&1 &
pids+=($!)
wait_for 60 grep -q "port [0-9]" "$work/http.log" || { echo "FAILED: the test server did not start"; exit 1; }
port=$(sed -n 's/.*port \([0-9][0-9]*\).*/\1/p' "$work/http.log" | head -n1)
base="http://127.0.0.1:$port"

profile=$work/chromium-profile
mkdir -p "$profile"
chromium_flags=(--no-sandbox --disable-gpu --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --user-data-dir="$profile" --force-renderer-accessibility)
page="$base/page.html?q=velkin"
chromium "${chromium_flags[@]}" "$page" >"$work/chromium.log" 2>&1 &
pids+=($!)

# The browser's window, once it is the active one and shows the page.
chromium_window() {
    local w name
    w=$(xdotool getactivewindow 2>/dev/null) || return 1
    name=$(xdotool getwindowname "$w" 2>/dev/null) || return 1
    case $name in *" - Chromium") echo "$w" ;; *) return 1 ;; esac
}
check "Chromium shows its window" wait_for 120 chromium_window
window=$(chromium_window)

capture() { # expected title, expected address
    "$probe" capture "$window" "$1" "$2" 90 >"$work/capture.out" 2>"$work/capture.err"
    local status=$?
    sed 's/^/    /' "$work/capture.out"
    [ $status -eq 0 ] && grep -q '^kind=13 ' "$work/capture.out" &&
        grep -q '^kind=.* executable=.*/chromium$' "$work/capture.out"
}
check "the capture returns the page's title and full address" \
    capture "Velkin capture - café test" "$page"

# A second page in a new tab of the same window: the first page's document is no longer
# showing. Its address is longer than 255 bytes, and it has no title, so the title is the
# window's text (at most 255 characters), which begins with the address without its scheme.
long="$base/untitled.html?q=$(printf 'x%.0s' $(seq 300))"
timeout 90 chromium "${chromium_flags[@]}" "$long" >"$work/chromium2.log" 2>&1
expected_title=$(printf '%s' "${long#http://}" | cut -c1-255)
check "a long address without a title in a new tab comes back whole" capture "$expected_title" "$long"

# A browser that no longer answers (stopped): each accessibility call has a time limit, so the
# capture comes back with the window's title alone instead of hanging.
browser_pid=$(xdotool getwindowpid "$window")
kill -STOP "$browser_pid"
frozen_capture() {
    timeout 90 "$probe" capture "$window" "$expected_title" "" 0 >"$work/frozen.out" 2>"$work/frozen.err"
    local status=$?
    sed 's/^/    /' "$work/frozen.out"
    return $status
}
check "a frozen browser yields its window's title, without hanging" frozen_capture
kill -CONT "$browser_pid"

finish
