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

# The first start shows the welcome dialog; the next one asks for the new database's password.
"$velkin" >/dev/null 2>&1 &
first=$!
pids+=($first)
shot '.' first-start.png
xdotool key Escape
sleep 0.5
kill -TERM $first
wait $first || true
"$velkin" >/dev/null 2>&1 &
pids+=($!)
shot 'db\.velkin' create-database.png
echo "screenshots written to $out"
