#!/usr/bin/env bash
# F2 against Chromium started the way a user starts it: by the command line of its desktop entry
# (/usr/share/applications/chromium.desktop, "Exec="), with no accessibility flag and a profile
# of its own, under a real X server with a window manager, a D-Bus session and the
# accessibility bus. Such a browser builds no accessibility tree of its pages; the grab still
# stores the page's exact title and full address, whether the browser was started before
# Velkin or after it (the first grab right after the browser shows its page). What Velkin
# stored is read with velkinctl.
#
# With a count of grabs as its third argument it also measures: that many more grabs, each of
# a new page, and prints the time from F2 to the row in the database (median and each), and
# that of the first grab after the browser started. The figures are printed, never checked.
#
#   grab_plain_chromium.sh VELKIN VELKINCTL [GRABS_TO_MEASURE]
set -u
velkin=$1
velkinctl=$2
measure=${3:-0}
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/capture_pages/session.sh"
give_up_after $((240 + 20 * measure))

entry=/usr/share/applications/chromium.desktop
[ -r "$entry" ] || { echo "FAILED: $entry is not installed"; exit 1; }

# The command line of the entry's main section, its field codes replaced as a launcher does:
# the address for %U/%u, the rest dropped. Sets `command_line`.
entry_command_line() { # address
    local exec word
    exec=$(awk '/^\[/ { main = ($0 == "[Desktop Entry]") } main && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$entry")
    [ -n "$exec" ] || return 1
    command_line=()
    for word in $exec; do
        case $word in
        %U | %u | %F | %f) command_line+=("$1") ;;
        %?) ;;
        *) command_line+=("$word") ;;
        esac
    done
}

# Chromium as the desktop entry starts it, on a profile of its own (its config folder, which is
# where a desktop's Chromium keeps it); sets browser_window and browser_pid once its window is
# the active one and shows a page. As root Chromium stops at once without --no-sandbox: that
# one flag is added there, and nothing else.
start_plain_chromium() { # profile folder, address
    entry_command_line "$2" || return 1
    [ "$(id -u)" -eq 0 ] && command_line+=(--no-sandbox)
    mkdir -p "$1"
    XDG_CONFIG_HOME=$1 "${command_line[@]}" >"$work/chromium-$(basename "$1").log" 2>&1 &
    pids+=($!)
    wait_for 120 chromium_window_shows "" || return 1
    browser_window=$(xdotool getactivewindow)
    browser_pid=$(xdotool getwindowpid "$browser_window")
}

# The browser's own command line holds no accessibility switch.
no_accessibility_flag() {
    [ -n "${browser_pid:-}" ] && [ -r "/proc/$browser_pid/cmdline" ] &&
        ! tr '\0' '\n' <"/proc/$browser_pid/cmdline" | grep -q -i 'accessibility'
}

# The clipboard's text as any X client gets it (empty when nobody owns it), for the report of a
# grab that stored nothing: was the address copied, and Velkin did not read it, or not copied?
clipboard_text() {
    python3 -c "$xlib_py$(cat <<'CLIP'
import time
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
    ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_char_p)]
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
clipboard = x.XInternAtom(display, b"CLIPBOARD", 0)
if not x.XGetSelectionOwner(display, clipboard):
    sys.exit(0)
into = x.XInternAtom(display, b"VELKIN_E2E_CLIP", 0)
x.XConvertSelection(display, clipboard, x.XInternAtom(display, b"UTF8_STRING", 0), into, window, 0)
event = (ctypes.c_long * 24)()
deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    while x.XPending(display):
        x.XNextEvent(display, event)
        if event[0] & 0xFFFFFFFF == 31:  # SelectionNotify
            kind, size, count, left, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_char_p()
            x.XGetWindowProperty(display, window, into, 0, 4096, 1, 0, ctypes.byref(kind), ctypes.byref(size),
                ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
            print((data.value or b"").decode("utf-8", "replace"))
            sys.exit(0)
    time.sleep(0.01)
CLIP
)"
}

link_stored() { items | awk -F'\t' -v t="$1" -v u="$2" '$9 == t && $10 == u' | grep -q .; } # title, address
now_ms() { date +%s%3N; }

# F2 in the browser, then the time until the link is in the database; sets took_ms.
grab_and_time() { # title, address
    local start
    start=$(now_ms)
    press_in_browser F2 || return 1
    wait_for 90 link_stored "$1" "$2" || {
        echo "    (nothing stored; the clipboard holds \"$(clipboard_text)\"; active: $(xdotool getactivewindow getwindowname 2>/dev/null))"
        return 1
    }
    took_ms=$(($(now_ms) - start))
}

require_session_tools
start_desktop
check "the accessibility bus comes up" start_accessibility_bus
start_site
title="Velkin grab – café & links"

# 1. The browser first, then Velkin.
before="$base/grab.html?started=before&lang=fr"
check "Chromium starts from its desktop entry" start_plain_chromium "$work/profile-before" "$before"
check "with no accessibility flag" no_accessibility_flag
check "its window shows the page's title" wait_for 90 chromium_window_shows "$title"
check "Velkin opens the database and watches the hot keys" start_velkin own-mounts
took_ms=
check "F2 stores the page of the browser started before Velkin, exact title and address" \
    grab_and_time "$title" "$before"
first_before=$took_ms
check "the notice says it was stored" wait_for 60 notice_is "Grab data successfylly!: $title\\n\\n$before"
check "one item is stored" test "$(item_count)" -eq 1
kill_tree "$browser_pid"
check "that browser is gone" wait_for 60 bash -c "! xdotool getwindowname $browser_window >/dev/null 2>&1"

# 2. Velkin first, then a browser on a new profile; F2 as soon as it shows its page.
after="$base/grab.html?started=after#top"
check "Chromium starts from its desktop entry while Velkin runs" \
    start_plain_chromium "$work/profile-after" "$after"
check "with no accessibility flag" no_accessibility_flag
check "its window shows the page's title" wait_for 90 chromium_window_shows "$title"
took_ms=
check "F2 right away stores the page of the browser started after Velkin" grab_and_time "$title" "$after"
first_after=$took_ms
check "two items are stored" test "$(item_count)" -eq 2

# 3. The measured run: new pages in the same browser, each grabbed once.
if [ "$measure" -gt 0 ]; then
    times=()
    for ((i = 1; i <= measure; i++)); do
        page="$base/grab.html?measured=$i"
        show_page "$page" "$title" || { echo "FAILED: page $i did not show"; failures=$((failures + 1)); break; }
        took_ms=
        grab_and_time "$title" "$page" || { echo "FAILED: grab $i was not stored"; failures=$((failures + 1)); break; }
        times+=("$took_ms")
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "measured: first grab, browser started before Velkin: ${first_before:-?} ms"
    echo "measured: first grab right after the browser started: ${first_after:-?} ms"
    echo "measured: F2 to stored row over ${#times[@]} grabs: median $median ms; each: ${times[*]}"
    grep -E '^velkin: grab 2 took' "$log" | sed 's/^/    /'
fi

finish
