#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, from Debian's postgresql package.
#
#   pg_test_cluster.sh start STATE_DIR   a new cluster in a temporary folder, on a free loopback
#                                        port; its connection URI goes to STATE_DIR/uri
#   pg_test_cluster.sh stop STATE_DIR    stops it by its process id and removes everything
#   pg_test_cluster.sh restart STATE_DIR restarts its server (pg_ctl restart, fast: every session
#                                        ends) and waits until it takes connections again
#   pg_test_cluster.sh down STATE_DIR    stops its server (fast) and keeps the cluster
#   pg_test_cluster.sh up STATE_DIR      starts the server of a cluster that is down, on its port
#
# PostgreSQL refuses to run as root: run as root, the cluster belongs to the system user
# velkin-test, made here when it does not exist yet.
set -euo pipefail

action=${1:-}
state=${2:-}
[ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
test_user=velkin-test

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "$0: no PostgreSQL server (install the postgresql package)" >&2; exit 1; }

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$test_user" -- "$@"
    else
        "$@"
    fi
}

stop() {
    [ -d "$state" ] || return 0
    local pid cluster
    pid=$(cat "$state/pid" 2>/dev/null || true)
    cluster=$(cat "$state/cluster" 2>/dev/null || true)
    # SIGINT is PostgreSQL's fast shutdown: clients are disconnected, nothing waits for them.
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -INT "$pid" 2>/dev/null || true
        for _ in $(seq 1 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -QUIT "$pid" 2>/dev/null || true
            sleep 1
        fi
    fi
    case "$cluster" in
    /tmp/velkin-pg.*) rm -rf "$cluster" ;;
    esac
    rm -rf "$state"
}

start() {
    stop # a cluster a killed run left behind
    mkdir -p "$state"
    if [ "$(id -u)" -eq 0 ] && ! id -u "$test_user" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$test_user"
    fi
    local cluster password
    cluster=$(mktemp -d /tmp/velkin-pg.XXXXXX)
    echo "$cluster" >"$state/cluster"
    [ "$(id -u)" -ne 0 ] || chown "$test_user" "$cluster"
    password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$password" >"$cluster/password"
    [ "$(id -u)" -ne 0 ] || chown "$test_user" "$cluster/password"
    as_owner "$bindir/initdb" -D "$cluster/data" -U velkin --pwfile="$cluster/password" -E UTF8 --locale=C.UTF-8 \
        --auth-host=scram-sha-256 --auth-local=peer --no-sync >"$cluster/initdb.log" 2>&1 ||
        { cat "$cluster/initdb.log" >&2; exit 1; }
    rm -f "$cluster/password"
    # Another cluster may take a port between the choice and the start: a few tries.
    local port started=no
    for _ in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 40000))
        echo "$port" >"$state/port"
        if as_owner "$bindir/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 start \
            -o "$(server_options)" >/dev/null 2>&1; then
            started=yes
            break
        fi
    done
    [ "$started" = yes ] || { cat "$cluster/server.log" >&2; exit 1; }
    head -n 1 "$cluster/data/postmaster.pid" >"$state/pid"
    echo "postgresql://velkin:$password@127.0.0.1:$port/" >"$state/uri"
    chmod 600 "$state/uri"
    echo "PostgreSQL test cluster on 127.0.0.1:$port, process $(cat "$state/pid")"
}

# The server's options, the same for every start of a cluster.
server_options() {
    echo "-p $(cat "$state/port") -c listen_addresses=127.0.0.1 -c unix_socket_directories=$(cat "$state/cluster")" \
        "-c max_connections=400"
}

# pg_ctl on the cluster in the state folder, as its owner; its log goes beside the cluster's.
cluster_ctl() {
    local cluster
    cluster=$(cat "$state/cluster" 2>/dev/null) || { echo "$0: no cluster in $state" >&2; exit 1; }
    as_owner "$bindir/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 "$@" >/dev/null ||
        { tail -n 20 "$cluster/server.log" >&2; exit 1; }
}

case "$action" in
start) start ;;
stop) stop ;;
restart)
    cluster_ctl -m fast restart -o "$(server_options)"
    head -n 1 "$(cat "$state/cluster")/data/postmaster.pid" >"$state/pid"
    ;;
down)
    cluster_ctl -m fast stop
    # Its process id may go to another process while the server is down.
    rm -f "$state/pid"
    ;;
up)
    cluster_ctl start -o "$(server_options)"
    head -n 1 "$(cat "$state/cluster")/data/postmaster.pid" >"$state/pid"
    ;;
*)
    echo "usage: $0 start|stop|restart|down|up STATE_DIR" >&2
    exit 2
    ;;
esac
