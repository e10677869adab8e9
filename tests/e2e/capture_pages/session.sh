# The desktop session of the capture and fill test and of the grab timing run, sourced after
# x11_session.sh: the accessibility bus, the test web site, Velkin with an open database and
# Chromium, with helpers to read Velkin's trace and the database.
#
# Set before sourcing: velkin, velkinctl (the programs).

pages=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
db_password=e2e-pass
db=$work/notes.velkin
log=$work/velkin.log
site=$work/site # what the pages sent to the server
# Set as the session goes on; empty until then, so that a failed step leaves nothing unset.
velkin_pid=
own_mounts=0
browser_window=
second_window=
base=
other=

# The display, a session bus, Velkin's folders (its texts in English, so the notices read as
# the user reads them) and a home for the browser.
start_desktop() {
    start_display
    own_session_bus
    velkin_home
    printf 'UiText=%s\n' "$pages/../../../resources/lang/english.ini" >>"$XDG_CONFIG_HOME/Velkin/Velkin.ini"
    export HOME=$work/home
    mkdir -p "$HOME" "$XDG_CACHE_HOME"
}

# The test site on the loopback address, at a port of its own choosing; sets base, and other
# (the same server under the name localhost: another website to the browser and to Velkin).
start_site() {
    python3 -u "$pages/server.py" "$site" >"$work/http.log" 2>"$work/http.err" &
    pids+=($!)
    wait_for 60 grep -q '^port [0-9]' "$work/http.log" || { echo "FAILED: the test server did not start"; exit 1; }
    local port
    port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/http.log" | head -n1)
    base="http://127.0.0.1:$port"
    other="http://localhost:$port"
}

requested() { grep -q -x -F "GET $1" "$work/http.log"; } # path and query, as the server saw them

# Whether accessibility is on for the session (what Velkin does at its start).
accessibility_enabled() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
        string:org.a11y.Status string:IsEnabled | grep -q 'boolean true'
}

# ---- Velkin ----

ctl() { VELKIN_PASSWORD=$db_password "$velkinctl" "$@"; }
traced() { grep -c -x -F "velkin: $1" "$log"; }      # how often a trace line was written
traced_at_least() { [ "$(traced "$1")" -ge "$2" ]; } # line, count
# The grab notices, "caption: text" each, line breaks in the text written as \n.
notices() { sed -n 's/^velkin: grab notice -\{0,1\}[0-9]*: //p' "$log"; }
notice_count() { notices | wc -l; }
notices_more_than() { [ "$(notice_count)" -gt "$1" ]; }
notice_is() { notices | tail -n1 | grep -q -x -F -- "$1"; } # the last notice, whole
dialog_shown() { xdotool search --onlyvisible --pid "$velkin_pid" >/dev/null 2>&1; }

# The database (unless the script made it already), then Velkin on it, with its password typed
# into the dialog it asks with; done when Velkin reports the database open (its ready file) and
# watches the hot keys.
# With "own-mounts" Velkin runs in a mount namespace of its own (see browser_for_velkin).
start_velkin() {
    [ -e "$db" ] || ctl create "$db" >/dev/null || { echo "FAILED: velkinctl cannot create a database"; exit 1; }
    local run=()
    own_mounts=0
    if [ "${1:-}" = own-mounts ] && [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
        run=(unshare --mount --propagation private --)
        own_mounts=1
    fi
    # unshare replaces itself with Velkin: the process id is Velkin's.
    VELKIN_TRACE=1 VELKIN_READY_FILE=$work/ready "${run[@]}" "$velkin" "$db" >"$log" 2>&1 &
    velkin_pid=$!
    pids+=($velkin_pid)
    wait_for 120 dialog_shown || return 1
    local window
    window=$(xdotool search --onlyvisible --pid "$velkin_pid" | head -n1)
    activate_window "$window" || return 1
    xdotool type --delay 40 "$db_password"
    xdotool key Return
    wait_for 120 test -s "$work/ready" && wait_for 60 traced_at_least "watching raw input" 1 || return 1
    # The main panel shows when the database opens and stays on top: closed, it takes none of
    # the clicks meant for the browser.
    wait_for 60 xdotool search --onlyvisible --name '^Velkin - ' || return 0
    activate_window "$(xdotool search --onlyvisible --name '^Velkin - ' | head -n1)" && xdotool key alt+F4
    wait_for 60 bash -c "! xdotool search --onlyvisible --name '^Velkin - '"
}

stop_velkin() {
    kill -TERM "$velkin_pid"
    wait_for 60 bash -c "! kill -0 $velkin_pid 2>/dev/null"
    wait "$velkin_pid"
}

# The item rows of the list view, which holds every item: uuid, state, protected, conflict,
# browser, open key, paste key, has children, title, address.
items() { ctl view "$db" --view 2; }
item_count() { items | wc -l; }
item_field() { # uuid, field name as 'show' writes it
    ctl show "$db" "$1" | sed -n "s/^$2: //p"
}
# Texts as velkinctl writes them: '\' as \\, line feed as \n, carriage return as \r, tab as \t.
escaped() { python3 -c 'import sys; t = sys.stdin.buffer.read().decode(); print(t.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t"))'; }

# ---- Chromium ----

# No --user-data-dir: the browser keeps its profile where any Chromium started in this session
# looks for it ($XDG_CONFIG_HOME/chromium), so that a second start hands its address over to
# the running one.
chromium_flags=(--disable-gpu --no-first-run --no-default-browser-check --disable-background-networking
    --disable-component-update --disable-sync --password-store=basic --force-renderer-accessibility)
[ "$(id -u)" -eq 0 ] && chromium_flags+=(--no-sandbox) # Chromium refuses to run as root otherwise

start_chromium() { # address
    # No offer to save the password of the sign-in form: its bubble would cover later pages.
    mkdir -p "$XDG_CONFIG_HOME/chromium/Default"
    printf '{"credentials_enable_service": false, "profile": {"password_manager_enabled": false}}\n' \
        >"$XDG_CONFIG_HOME/chromium/Default/Preferences"
    chromium "${chromium_flags[@]}" "$1" >"$work/chromium.log" 2>&1 &
    pids+=($!)
    wait_for 120 chromium_window_shows "" || return 1
    browser_window=$(xdotool getactivewindow)
}

# A second window of the running browser, showing an address; sets second_window once it is
# the active window and shows a page of this title.
open_second_window() { # address, title
    local started
    second_window=
    chromium "${chromium_flags[@]}" --new-window "$1" >"$work/chromium-second.log" 2>&1 &
    started=$!
    pids+=($started)
    new_window_shows() {
        local active
        active=$(xdotool getactivewindow 2>/dev/null) || return 1
        [ "$active" != "$browser_window" ] && window_shows "$active" "$1" && second_window=$active
    }
    wait_for 120 new_window_shows "$2" || return 1
    new_window_shows "$2"
}

# Whether the active window is Chromium's, showing a page of this title ("" for any page).
chromium_window_shows() {
    local name
    name=$(xdotool getactivewindow getwindowname 2>/dev/null) || return 1
    case $name in
    *" - Chromium") [ -z "$1" ] || [ "$name" = "$1 - Chromium" ] ;;
    *) return 1 ;;
    esac
}

# Whether a browser window shows a page of this title, active or not.
window_shows() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2 - Chromium" ]; } # window, title

# Goes to an address in the browser's tab, as the user types it, and waits for the page.
show_page() { # address, title
    activate_window "$browser_window" || return 1
    xdotool key ctrl+l
    xdotool type --delay 10 "$1"
    xdotool key Return
    wait_for 90 chromium_window_shows "$2"
}

press_in() { # window, key
    activate_window "$1" || { echo "    (window $1 did not become active)"; return 1; }
    xdotool key "$2"
}

press_in_browser() { press_in "$browser_window" "$1"; } # key

# Velkin starts a link's browser as the desktop would, by its executable with the address
# as its one argument. Started like that as root, Chromium stops at once (it needs
# --no-sandbox), so in Velkin's own mount namespace that executable becomes a script adding the
# flag, and the browser reached through it hands the address over to the running one as it does
# for any user. Nothing changes outside Velkin's namespace. Not needed when not root; not
# possible where root may not make a mount namespace (then Velkin's browser start fails).
browser_for_velkin() {
    [ "$(id -u)" -eq 0 ] || return 0
    [ "$own_mounts" -eq 1 ] || { echo "    (no mount namespace for Velkin: it cannot start Chromium as root)"; return 1; }
    local executable folder
    executable=$(readlink "/proc/$(xdotool getwindowpid "$browser_window")/exe") || return 1
    folder=$(dirname "$executable")
    mkdir -p "$work/browser-folder"
    printf '#!/bin/sh\nexec %q --no-sandbox "$@"\n' "$work/browser-folder/$(basename "$executable")" >"$work/browser-as-root"
    chmod 755 "$work/browser-as-root"
    nsenter --target "$velkin_pid" --mount -- sh -c \
        'mount --bind "$1" "$2" && mount --bind "$3" "$4"' sh \
        "$folder" "$work/browser-folder" "$work/browser-as-root" "$executable"
}
