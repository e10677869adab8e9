#!/usr/bin/env bash
# Makes the README's screenshots from the real program under Xvfb, so that they show what a
# user sees today. Run after ./setup.sh build:
#
#   tools/screenshots.sh [build/release]
#
# Needs Xvfb, openbox, xdotool and ImageMagick's import (installed here when missing).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
velkin=$build/ui/velkin
velkinctl=$build/tools/velkinctl/velkinctl
out=$here/docs/screenshots

need=()
for tool in Xvfb:xvfb openbox:openbox xdotool:xdotool import:imagemagick; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The README's pictures show the English texts, whatever the caller's locale.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES

source "$here/tests/e2e/x11_session.sh"
start_display 800x520
velkin_home first-start

shot() { # window name pattern, output file
    xdotool search --sync --name "$1" >/dev/null
    sleep 0.7
    import -window root "$out/$2"
}

# The first start shows the welcome dialog, then the main panel's welcome (the help view); the
# next start asks for the new database's password.
"$velkin" >/dev/null 2>&1 &
first=$!
pids+=($first)
shot '.' first-start.png
xdotool key Escape
sleep 1
shot 'Welcome to Velkin' welcome.png
kill -TERM $first
wait $first || true
"$velkin" >/dev/null 2>&1 &
second=$!
pids+=($second)
shot 'db\.velkin' create-database.png
kill -TERM $second
wait $second || true

# The main panel over a database with a few items of each kind.
db=$work/notes.velkin
VELKIN_PASSWORD= "$velkinctl" create "$db" >/dev/null
"$velkinctl" add-link "$db" --title "Debian -- The Universal Operating System" --url https://www.debian.org/ --browser 13 >/dev/null
"$velkinctl" add-link "$db" --title "Qt Documentation" --url https://doc.qt.io/ --browser 11 >/dev/null
"$velkinctl" add-note "$db" --title "Shopping list" >/dev/null
hot=$("$velkinctl" add-note "$db" --title "Ideas for the weekend")
"$velkinctl" set "$db" "$hot" --state 1 >/dev/null
"$velkinctl" add-note "$db" --title "Meeting notes 2026-12-14" >/dev/null
VELKIN_READY_FILE=$work/ready "$velkin" "$db" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/ready" ] && break; sleep 0.1; done
"$velkin" >/dev/null 2>&1 # a second start shows the panel
shot 'Velkin - notes\.velkin' panel.png
echo "screenshots written to $out"
