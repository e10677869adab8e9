#!/usr/bin/env bash
# Start-up of the desktop program with a database of 100,000 items: time from the process's
# start to the database opened and the tray ready, and resident memory then. Runs under Xvfb
# with a window manager; prints each run and the median.
#
#   bench/startup.sh [build/release] [runs]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-7}
source "$here/tests/e2e/x11_session.sh"
start_display
velkin_home
db=$XDG_DATA_HOME/Velkin/db.velkin
"$build/bench/velkin-make-big-db" "$db" --items 100000 >/dev/null
printf '[Config]\nFirstRun=1\nDataBase=%s\n' "$db" >"$XDG_CONFIG_HOME/Velkin/Velkin.ini"

results=()
for run in $(seq "$runs"); do
    rm -f "$work/ready"
    VELKIN_READY_FILE=$work/ready "$build/ui/velkin" >/dev/null 2>&1 &
    pid=$!
    wait_for 120 test -s "$work/ready" || true
    kill -TERM $pid; wait $pid || true
    line=$(cat "$work/ready" 2>/dev/null || echo "ready - -")
    echo "run $run: $line (ms to ready, KiB resident)"
    results+=("$(echo "$line" | cut -d' ' -f2)")
done
printf '%s\n' "${results[@]}" | sort -n | awk '{a[NR]=$1} END {print "median ms to ready: " a[int((NR+1)/2)]}'
