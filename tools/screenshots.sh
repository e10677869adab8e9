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

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x520x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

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
