# Shared by the scripts that run Velkin and Chromium as native clients of a Wayland compositor:
# headless sway (no screen, no input devices, the pixman renderer) with a D-Bus session and
# the accessibility bus of its own, all run as an unprivileged user when the script runs as
# root (sway will not run as root). Source it after x11_session.sh (its bookkeeping) and
# capture_pages/session.sh (the test site and the readers of Velkin's trace and database); it
# replaces their display, Velkin and Chromium parts. Keys are pressed through the virtual
# keyboard protocol (wtype); windows are found and focused through sway's IPC (swaymsg).
#
# Set before sourcing: velkin, velkinctl (the programs).

test_user=velkin-test
# Set as the session goes on; empty until then, so that a failed step leaves nothing unset.
velkin_pid=
browser_window=
second_window=

# Every program of the session runs as the test user with exactly this environment.
session_env=()
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid="$test_user" --regid="$test_user" --init-groups -- env -i "${session_env[@]}" "$@"
    else
        env -i "${session_env[@]}" "$@"
    fi
}

# The same, in the background: `spawned` is the program's own process id (no shell between),
# and it is stopped with the script.
spawn_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid="$test_user" --regid="$test_user" --init-groups -- env -i "${session_env[@]}" "$@" &
    else
        env -i "${session_env[@]}" "$@" &
    fi
    spawned=$!
    pids+=($spawned)
}

require_wayland_tools() {
    local tool candidate
    for tool in sway swaymsg wtype wl-copy wl-paste dbus-daemon dbus-send python3 chromium setpriv; do
        command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed"; exit 1; }
    done
    launcher=
    for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [ -x "$candidate" ] && launcher=$candidate && break
    done
    [ -n "$launcher" ] || { echo "FAILED: at-spi-bus-launcher (at-spi2-core) is not installed"; exit 1; }
    # Another run may make the user at the same moment: then it is there all the same.
    if [ "$(id -u)" -eq 0 ] && ! id -u "$test_user" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$test_user" ||
            id -u "$test_user" >/dev/null 2>&1 || { echo "FAILED: cannot make the test user $test_user"; exit 1; }
    fi
}

# The work folder becomes the test user's; Velkin's folders, a home and a runtime folder in it.
wayland_home() {
    export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
    export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
    mkdir -p "$XDG_CONFIG_HOME/Velkin" "$XDG_DATA_HOME/Velkin" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$HOME" "$site"
    chmod 700 "$XDG_RUNTIME_DIR"
    printf '[Config]\nFirstRun=1\nUiText=%s\n' "$pages/../../../resources/lang/english.ini" \
        >"$XDG_CONFIG_HOME/Velkin/Velkin.ini"
    chmod 755 "$work"
    [ "$(id -u)" -ne 0 ] || chown -R "$test_user:" "$work"
    session_env=(PATH="$PATH" LANG=C.UTF-8 HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
        XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_DATA_HOME="$XDG_DATA_HOME" XDG_CACHE_HOME="$XDG_CACHE_HOME"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus")
    local name
    for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
        [ -n "${!name:-}" ] && session_env+=("$name=${!name}")
    done
}

# sway with the bindings the README gives, the session bus, the accessibility bus, and a
# keyboard: without one the seat sends no keyboard focus, and programs never see their
# windows become active. A run of wtype that sleeps an hour is that keyboard.
# Everything is in the script's own runtime folder (the Wayland socket, sway's, the buses'), and
# sway starts no XWayland, which would take an X display number beside other runs.
start_wayland_desktop() {
    wayland_home
    spawn_user dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        >"$work/dbus.log" 2>&1
    wait_for 60 test -S "$XDG_RUNTIME_DIR/bus" || { echo "FAILED: the session bus did not start"; exit 1; }
    {
        echo "output HEADLESS-1 resolution 1280x800"
        echo "default_border none"
        echo "xwayland disable"
        echo "bindsym F2 exec $(dirname "$velkin")/velkin-action grab-link"
        echo "bindsym F8 exec $(dirname "$velkin")/velkin-action paste-login"
        echo "bindsym F9 exec $velkin --action paste-password"
        echo "bindsym F6 exec $(dirname "$velkin")/velkin-action unlock"
        echo "bindsym F7 exec $velkin --action lock"
    } >"$work/sway.conf"
    spawn_user env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway --config "$work/sway.conf" >"$work/sway.log" 2>&1
    wait_for 90 compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" || { echo "FAILED: sway did not start"; exit 1; }
    export SWAYSOCK
    SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n1)
    local display
    display=$(cd "$XDG_RUNTIME_DIR" && compgen -G "wayland-*" | grep -v lock | head -n1)
    session_env+=(WAYLAND_DISPLAY="$display" SWAYSOCK="$SWAYSOCK" XDG_SESSION_TYPE=wayland)
    spawn_user "$launcher" --launch-immediately >"$work/a11y-bus.log" 2>&1
    wait_for 60 as_user dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress ||
        { echo "FAILED: the accessibility bus did not start"; exit 1; }
    spawn_user wtype -s 3600000
}

swaycmd() { as_user swaymsg "$@"; } # a command to the running sway

# The application windows, one a line: node id, process id, 1 when focused, title.
windows() {
    as_user swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("type") in ("con", "floating_con") and "pid" in n and ("app_id" in n or "window_properties" in n):
        print("%d\t%d\t%d\t%s" % (n["id"], n["pid"], 1 if n.get("focused") else 0, n.get("name") or ""))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}
focused_window() { windows | awk -F'\t' '$3 == 1 { print $1 }'; }
window_title() { windows | awk -F'\t' -v w="$1" '$1 == w { print $4 }'; }
window_of_pid() { windows | awk -F'\t' -v p="$1" '$2 == p { print $1 }' | head -n1; }

# Focuses a window and waits until sway says it has the focus.
focus_window() { # node id
    swaycmd "[con_id=$1] focus" >/dev/null 2>&1
    wait_for 60 has_focus "$1"
}
has_focus() { [ "$(focused_window)" = "$1" ]; }

# A key as xdotool names it ("F2", "ctrl+l", "Return") typed through the virtual keyboard.
type_key() {
    local parts=() args=() i
    IFS=+ read -r -a parts <<<"$1"
    for ((i = 0; i < ${#parts[@]} - 1; i++)); do args+=(-M "${parts[i]}"); done
    args+=(-k "${parts[${#parts[@]} - 1]}")
    for ((i = ${#parts[@]} - 2; i >= 0; i--)); do args+=(-m "${parts[i]}"); done
    as_user wtype "${args[@]}"
}

press_in() { # window, key
    focus_window "$1" || { echo "    (window $1 did not get the focus)"; return 1; }
    type_key "$2"
}
press_in_browser() { press_in "$browser_window" "$1"; }

# ---- Velkin ----

# velkinctl as the test user; variables for it go before the arguments: ctl [NAME=VALUE...] ARGS...
ctl() {
    local assignments=()
    while [[ ${1:-} == [A-Z]*=* ]]; do assignments+=("$1"); shift; done
    as_user env VELKIN_PASSWORD="$db_password" "${assignments[@]}" "$velkinctl" "$@"
}

# Velkin as a Wayland client on the database, with its password typed into the dialog it asks
# with; done when it reports the database open (its ready file). The main panel it shows then
# is closed, so that it takes no keys meant for the browser.
start_velkin() {
    [ -e "$db" ] || ctl create "$db" >/dev/null || { echo "FAILED: velkinctl cannot create a database"; exit 1; }
    # Qt's Wayland plugins leave the compositor's globals they bound, and an activation token
    # object, to the end of the process; the leak checker is told that those are Qt's. It finds them by the whole call stack, which the
    # fast unwinder does not give through libwayland.
    printf 'leak:libQt6WaylandClient.so\nleak:wayland-shell-integration/libxdg-shell.so\n' >"$work/qt-wayland.supp"
    spawn_user env QT_QPA_PLATFORM=wayland VELKIN_TRACE=1 VELKIN_READY_FILE="$work/ready" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" \
        LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/qt-wayland.supp" \
        "$velkin" "$db" >"$log" 2>&1
    velkin_pid=$spawned
    velkin_has_focus() { local w; w=$(focused_window) && [ -n "$w" ] && windows | awk -F'\t' -v w="$w" -v p="$velkin_pid" '$1 == w && $2 == p' | grep -q .; }
    wait_for 120 velkin_has_focus || return 1
    as_user wtype "$db_password"
    type_key Return
    wait_for 120 test -s "$work/ready" || return 1
    panel_shown() { windows | awk -F'\t' -v p="$velkin_pid" '$2 == p && $4 ~ /^Velkin - /' | grep -q .; }
    wait_for 60 panel_shown || return 0
    swaycmd "[pid=$velkin_pid] kill" >/dev/null
    wait_for 60 no_velkin_window
}

no_velkin_window() { ! windows | awk -F'\t' -v p="$velkin_pid" '$2 == p' | grep -q .; }

stop_velkin() {
    kill -TERM "$velkin_pid"
    wait_for 60 bash -c "! kill -0 $velkin_pid 2>/dev/null"
    wait "$velkin_pid"
}

# Whether accessibility is on for the session (what Velkin does at its start).
accessibility_enabled() {
    as_user dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
        string:org.a11y.Status string:IsEnabled | grep -q 'boolean true'
}

switch_accessibility_on() {
    as_user dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null && accessibility_enabled
}

# ---- Chromium, a native Wayland client ----

chromium_flags=(--ozone-platform=wayland --disable-gpu --no-first-run --no-default-browser-check
    --disable-background-networking --disable-component-update --disable-sync --password-store=basic
    --force-renderer-accessibility)

start_chromium() { # address
    as_user mkdir -p "$XDG_CONFIG_HOME/chromium/Default"
    printf '{"credentials_enable_service": false, "profile": {"password_manager_enabled": false}}\n' |
        as_user tee "$XDG_CONFIG_HOME/chromium/Default/Preferences" >/dev/null
    spawn_user chromium "${chromium_flags[@]}" "$1" >"$work/chromium.log" 2>&1
    wait_for 120 chromium_window_shows "" || return 1
    browser_window=$(focused_window)
}

# Whether the focused window is Chromium's, showing a page of this title ("" for any page).
chromium_window_shows() {
    local name
    name=$(window_title "$(focused_window)")
    case $name in
    *" - Chromium") [ -z "$1" ] || [ "$name" = "$1 - Chromium" ] ;;
    *) return 1 ;;
    esac
}
window_shows() { [ "$(window_title "$1")" = "$2 - Chromium" ]; } # window, title

# A second window of the running browser; sets second_window once it has the focus and shows
# a page of this title.
open_second_window() { # address, title
    second_window=
    spawn_user chromium "${chromium_flags[@]}" --new-window "$1" >"$work/chromium-second.log" 2>&1
    new_window_shows() {
        local w
        w=$(focused_window)
        [ -n "$w" ] && [ "$w" != "$browser_window" ] && window_shows "$w" "$1" && second_window=$w
    }
    wait_for 120 new_window_shows "$2" || return 1
    new_window_shows "$2"
}

# Goes to an address in the browser's tab, as the user types it, and waits for the page.
show_page() { # address, title
    focus_window "$browser_window" || return 1
    type_key ctrl+l
    as_user wtype "$1"
    type_key Return
    wait_for 90 chromium_window_shows "$2"
}
