# Shared by the scripts that run Velkin or a browser under a real X server: a work folder,
# process bookkeeping, checks that count, and a display of our own with a window manager
# (without one, windows cannot be activated). Source it; everything started through it is
# stopped, last first, with every process below it, when the script ends, and a script that
# ends with a failure (a check, an error, an unset variable, its time limit) prints the logs
# of what it started first.
#
# Several of these scripts run at once (ctest runs them side by side, another checkout may run
# its own, a desktop session may be on the machine): each has its own display, session bus,
# home, runtime folder and ports, and none of them is a fixed name or number.

# The programs started here use the X display started here, whatever the caller's session is.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY

work=$(mktemp -d)
# A home and folders of our own: what the programs keep there (caches, settings, sockets such as
# the single-instance one and the accessibility bus's) stays in the work folder, whichever
# program is started first.
export HOME=$work/home
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
pids=()
xvfb_pid=
failures=0
passes=0

# A process and every process below it (browsers' helpers, the accessibility bus's daemons).
kill_tree() {
    local pid=$1 child
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null || true); do kill_tree "$child"; done
    kill -KILL "$pid" 2>/dev/null || true
}

# Whether a process runs (a child that ended but was not waited for still answers kill -0).
alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}

# What the script's programs wrote, for a run that failed: every log in the work folder, the
# end of each. A script may replace it with its own.
show_logs() {
    local file
    for file in "$work"/*.log "$work"/*.err "$work"/*.out; do
        [ -s "$file" ] || continue
        echo "---- ${file#"$work"/} (last 60 lines)"
        tail -n 60 "$file"
    done
}

cleanup() {
    local status=$? i
    # The end is under way: the time limit, a signal or a reader of the output that has gone
    # must not cut it short; what was started is stopped before anything is printed.
    trap - EXIT
    trap '' TERM INT PIPE
    # The shell's notices of killed jobs are of no interest. A script stops what it started by
    # other ways (programs started for it by another program) in its own on_cleanup.
    {
        if declare -F on_cleanup >/dev/null; then on_cleanup || true; fi
        for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
            # Xvfb is asked first: killed outright it leaves its socket file behind.
            if [ "${pids[i]}" = "$xvfb_pid" ]; then
                kill -TERM "$xvfb_pid" 2>/dev/null || true
                wait_for 20 bash -c "! kill -0 $xvfb_pid 2>/dev/null || ps -o stat= -p $xvfb_pid | grep -q '^Z'" || true
            fi
            kill_tree "${pids[i]}"
        done
        wait || true
    } 2>/dev/null
    # The logs of a failed check, or of an end by an error, an unset variable or the time limit.
    if [ $status -ne 0 ] || [ $failures -ne 0 ]; then
        echo "---- the script ends with status $status; the logs of what it started follow"
        show_logs
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'echo "FAILED: stopped by a signal"; exit 143' TERM INT

# Ends the script as failed after this many seconds, logs printed, before the test runner's own
# limit ends it without any (the runner kills outright). Keep it below that limit by more than
# the longest single step (a command in the foreground, up to 90 seconds here, delays the end
# until it returns), and well above what a run on a loaded machine takes.
give_up_after() { # seconds
    local script=$$
    (
        trap - EXIT TERM INT
        # Stopped at the script's end, the sleep ends early: then nothing is sent.
        sleep "$1" || exit 0
        echo "FAILED: the script's time limit of $1 seconds is over"
        kill -TERM "$script"
    ) &
    pids+=($!)
}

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

# Waits until a command succeeds. The limit is counted on the clock, not in tries: a check that
# asks another program takes longer than a tenth of a second on a busy machine.
wait_for() { # seconds, command...
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# Whether X display N shows any sign of use: its lock file, its socket file, or its abstract
# socket. A server started in a mount namespace of its own leaves only the abstract socket
# visible here, and clients of ":N" would reach it, not ours.
display_in_use() { # N
    [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] ||
        awk -v path="@/tmp/.X11-unix/X$1" '$8 == path { found = 1 } END { exit !found }' /proc/net/unix 2>/dev/null
}

# Whether the server with this process id listens on display N's abstract socket (where the
# system has abstract sockets at all), so that clients of ":N" reach it and no other.
server_holds_display() { # pid, N
    local inodes inode
    inodes=$(awk -v path="@/tmp/.X11-unix/X$2" '$8 == path && $4 == "00010000" { print $7 }' /proc/net/unix 2>/dev/null)
    [ -n "$inodes" ] || return 0
    for inode in $inodes; do
        find "/proc/$1/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q . && return 0
    done
    return 1
}

xvfb_settled() { [ -s "$work/display" ] || ! alive "$1"; } # pid: ready, or ended

# Xvfb on a display of our own (size as "WxH", default 1280x800) and openbox; exports DISPLAY.
# The number is one no server uses by any sign, from a place in the range that differs from run
# to run; two scripts that pick the same one at the same moment are told apart by Xvfb itself,
# whose lock file is made atomically: the second ends at once, and the next number is tried.
# Xvfb says its number on descriptor 3 once it is ready.
start_display() {
    local size=${1:-1280x800} n tries pid found=
    n=$((100 + RANDOM % 900))
    for ((tries = 0; tries < 100; tries++, n = n < 999 ? n + 1 : 100)); do
        display_in_use "$n" && continue
        : >"$work/display"
        echo "---- Xvfb :$n" >>"$work/xvfb.log"
        Xvfb ":$n" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >>"$work/xvfb.log" 2>&1 &
        pid=$!
        pids+=($pid)
        wait_for 120 xvfb_settled "$pid" || true
        if [ -s "$work/display" ] && alive "$pid" && server_holds_display "$pid" "$n"; then
            found=$n
            xvfb_pid=$pid
            break
        fi
        kill_tree "$pid"
        wait "$pid" 2>/dev/null || true
        unset 'pids[-1]'
    done
    [ -n "$found" ] || { echo "FAILED: Xvfb did not start on any free display"; exit 1; }
    export DISPLAY=":$found"
    openbox >"$work/openbox.log" 2>&1 &
    pids+=($!)
    # A window mapped while openbox is still starting may stay unmapped.
    wait_for 120 window_manager_runs || { echo "FAILED: openbox did not start"; exit 1; }
}

# The start of the Python helpers below: Xlib through ctypes, and `display`, the X server named
# by DISPLAY (status 2 without one).
xlib_py='
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
display = x.XOpenDisplay(None)
if not display:
    sys.exit(2)
'

# Whether a window manager has said so on the root window (_NET_SUPPORTING_WM_CHECK), as
# openbox does once it manages the windows.
window_manager_runs() {
    python3 -c "$xlib_py"'
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
    ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
kind, size, count, left, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
check = x.XInternAtom(display, b"_NET_SUPPORTING_WM_CHECK", 0)
x.XGetWindowProperty(display, x.XDefaultRootWindow(display), check, 0, 1, 0, 0, ctypes.byref(kind),
    ctypes.byref(size), ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
sys.exit(0 if count.value > 0 else 1)'
}

# Velkin's folders inside the work folder; not the first start unless told otherwise.
velkin_home() {
    export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p "$XDG_CONFIG_HOME/Velkin" "$XDG_DATA_HOME/Velkin" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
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
    wait_for 60 dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId ||
        { echo "FAILED: the session bus did not start"; exit 1; }
}

# Makes `window` the active window and waits until it is, so that what is typed next goes to it.
activate_window() { # window
    timeout 30 xdotool windowactivate --sync "$1" >/dev/null 2>&1
    wait_for 60 bash -c "[ \"\$(xdotool getactivewindow)\" = '$1' ]"
}

# The window that owns the drag-and-drop selection (XdndSelection), 0 for none: a drag source
# takes it when its drag begins.
drag_owner() {
    python3 -c "$xlib_py"'
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
print(x.XGetSelectionOwner(display, x.XInternAtom(display, b"XdndSelection", 0)))'
}
drag_owner_is_not() { local owner; owner=$(drag_owner) && [ "$owner" != "$1" ]; } # owner before

# Sends a window the window manager's ping (_NET_WM_PING) and waits for its answer to the root
# window: once it comes, the window's program has handled every event that reached it before.
ping_window() { # window
    python3 -c "$xlib_py$(cat <<'PING'
import random, time
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("message", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
window = int(sys.argv[1], 0)
root = x.XDefaultRootWindow(display)
ping = x.XInternAtom(display, b"_NET_WM_PING", 0)
stamp = random.randrange(1, 1 << 31)
# Where the answer goes: programs send it for those that watch the root window's structure or
# its children's.
x.XSelectInput(display, root, (1 << 17) | (1 << 19))
event = Event()
event.message.type = 33  # ClientMessage
event.message.window = window
event.message.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.message.format = 32
event.message.data[0] = ping
event.message.data[1] = stamp
event.message.data[2] = window
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    while x.XPending(display):
        x.XNextEvent(display, ctypes.byref(event))
        if event.type == 33 and event.message.data[0] == ping and event.message.data[1] == stamp:
            sys.exit(0)
    time.sleep(0.01)
sys.exit(1)
PING
)" "$1"
}

# A drag with the left button from one point of the source window to one of the target window
# as a hand makes it: pressed, moved a little until the source has begun its drag (it owns the
# drag selection; moved again when a motion came too early to start it), then on to the target
# in steps. It is let go once both programs have taken in the moves over the target: the source
# has told the target where the drag is, the target has answered whether it takes it, and the
# source has read the answer (a browser drops nothing on a target it has no answer from yet).
# Each ping goes after what the program had before it, and the round is made three times, since
# a source may send its news of a move a moment after it handled it.
drag() { # source window, x0 y0, target window, x1 y1 (screen points)
    local source=$1 x0=$2 y0=$3 target=$4 x1=$5 y1=$6 i before far step
    # Moves of 16, 20, 24 ... pixels, past any program's drag distance, or half the way.
    far=$(((x1 > x0 ? x1 - x0 : x0 - x1) > (y1 > y0 ? y1 - y0 : y0 - y1) ?
        (x1 > x0 ? x1 - x0 : x0 - x1) : (y1 > y0 ? y1 - y0 : y0 - y1)))
    [ "$far" -gt 0 ] || return 1
    before=$(drag_owner) || return 1
    xdotool mousemove "$x0" "$y0" mousedown 1
    for i in 1 2 3 4 5 6; do
        step=$((12 + 4 * i < far / 2 ? 12 + 4 * i : far / 2))
        xdotool mousemove $((x0 + (x1 - x0) * step / far)) $((y0 + (y1 - y0) * step / far))
        wait_for $((i * 5)) drag_owner_is_not "$before" && break
    done
    drag_owner_is_not "$before" || { xdotool mouseup 1; echo "    (the drag did not begin)"; return 1; }
    for i in 4 6 8 10; do
        xdotool mousemove $((x0 + (x1 - x0) * i / 10)) $((y0 + (y1 - y0) * i / 10))
    done
    for i in 1 2 3; do
        xdotool mousemove $((x1 + (i + 1) % 2)) $((y1 + (i + 1) % 2))
        ping_window "$source" && ping_window "$target" && ping_window "$source" ||
            { xdotool mouseup 1; echo "    (a program did not answer its ping)"; return 1; }
    done
    xdotool mouseup 1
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
    wait_for 60 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}

# The closing line, and the exit status.
finish() {
    echo "$passes passed, $failures failed"
    [ $failures -eq 0 ]
}
