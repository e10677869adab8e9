# Shared by the scripts that run Velkin or a browser under a real X server: a work folder,
# process bookkeeping, checks that count, and a display of our own with a window manager
# (without one, windows cannot be activated). Source it; everything started through it is
# stopped, last first, with every process below it, when the script ends.

# The programs started here use the X display started here, whatever the caller's session is.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

work=$(mktemp -d)
# A home of our own: what the programs keep there (caches, settings) stays in the work folder.
export HOME=$work/home
mkdir -p "$HOME"
pids=()
failures=0
passes=0

# A process and every process below it (browsers' helpers, the accessibility bus's daemons).
kill_tree() {
    local pid=$1 child
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null || true); do kill_tree "$child"; done
    kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
    local i
    # The shell's notices of killed jobs are of no interest.
    {
        for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill_tree "${pids[i]}"; done
        wait || true
    } 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

check() { # description, command...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passes=$((passes + 1))
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

wait_for() { # seconds, command...
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Xvfb on a free display (size as "WxH", default 1280x800) and openbox; exports DISPLAY.
start_display() {
    local size=${1:-1280x800}
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -s "$work/display" || { echo "FAILED: Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
}

# Velkin's folders inside the work folder; not the first start unless told otherwise.
velkin_home() {
    export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p "$XDG_CONFIG_HOME/Velkin" "$XDG_DATA_HOME/Velkin" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    [ "${1:-}" = first-start ] || printf '[Config]\nFirstRun=1\n' >"$XDG_CONFIG_HOME/Velkin/Velkin.ini"
}

# A D-Bus session bus of our own, and no accessibility bus handed down from the caller: what the
# programs started here switch on (accessibility) stays on this bus.
own_session_bus() {
    unset AT_SPI_BUS_ADDRESS
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/session-bus" >"$work/dbus.log" 2>&1 &
    pids+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session-bus"
    wait_for 10 dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId ||
        { echo "FAILED: the session bus did not start"; exit 1; }
}

# Makes `window` the active window and waits until it is, so that what is typed next goes to it.
activate_window() { # window
    timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1
    wait_for 10 bash -c "[ \"\$(xdotool getactivewindow)\" = '$1' ]"
}

# The tools a session with a browser and the accessibility bus needs; sets `launcher`.
require_session_tools() {
    local tool candidate
    for tool in Xvfb openbox dbus-daemon dbus-send python3 xdotool chromium; do
        command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed"; exit 1; }
    done
    launcher=
    for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [ -x "$candidate" ] && launcher=$candidate && break
    done
    [ -n "$launcher" ] || { echo "FAILED: at-spi-bus-launcher (at-spi2-core) is not installed"; exit 1; }
}

# The accessibility bus of the session bus we run in; programs find it through that bus.
start_accessibility_bus() {
    "$launcher" --launch-immediately >"$work/a11y-bus.log" 2>&1 &
    pids+=($!)
    wait_for 20 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}

# The closing line, and the exit status.
finish() {
    echo "$passes passed, $failures failed"
    [ $failures -eq 0 ]
}
