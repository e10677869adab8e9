#!/usr/bin/env bash
# The main panel with big databases: from the open command to the panel painted with the tree
# filled, FillView alone on the same file, and the resident memory then; 10,000 and 100,000
# items, under Xvfb with a window manager.
#
#   bench/panel_open.sh [build/release]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
source "$here/tests/e2e/x11_session.sh"
start_display
velkin_home
for items in 10000 100000; do
    echo "== $items items"
    "$build/bench/velkin-panel-timing" "$work/big-$items.velkin" --items "$items"
done
