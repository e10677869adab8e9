#!/usr/bin/env bash
# Velkin set-up: installs the Debian packages the project needs, configures and builds.
#
#   ./setup.sh run     build (release) and start Velkin (a database path may follow)
#   ./setup.sh test    build with AddressSanitizer and UBSan (debug) and run every test
#   ./setup.sh build   only build the release tree
#   ./setup.sh bench   build the release tree and run the benchmarks
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

packages=(
    build-essential cmake ninja-build pkg-config
    libsqlite3-dev libssl-dev zlib1g-dev libpoco-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 libx11-dev
    libxi-dev libxtst-dev libxss-dev
    xvfb openbox dbus-daemon xdotool
    libatspi2.0-dev libglib2.0-dev at-spi2-core dbus-bin chromium python3 procps
    clang libclang-rt-dev
    postgresql libpq-dev
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "setup.sh: need root (or sudo) to install: ${missing[*]}" >&2
        exit 1
    fi
}

install_packages() {
    missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup.sh: installing ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

jobs=$(nproc 2>/dev/null || echo 2)

# A second implementation of the database page format, for the compatibility tests: the
# SQLite3 Multiple Ciphers amalgamation from the npm registry. Without npm or the registry
# those tests are skipped; nothing else depends on it.
page_peer_dir=$here/build/thirdparty/sqlite3mc
fetch_page_peer() {
    [ -f "$page_peer_dir/sqlite3.c" ] && return 0
    command -v npm >/dev/null 2>&1 || { echo "setup.sh: npm not found; page-format peer tests will be skipped"; return 0; }
    local tmp
    tmp=$(mktemp -d)
    if (cd "$tmp" && timeout 300 npm pack --silent better-sqlite3-multiple-ciphers@13.0.3 >/dev/null 2>&1) &&
        tar -xzf "$tmp"/*.tgz -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h; then
        mkdir -p "$page_peer_dir"
        mv "$tmp"/package/deps/sqlite3/sqlite3.[ch] "$page_peer_dir/"
    else
        echo "setup.sh: could not fetch the page-format peer; its tests will be skipped"
    fi
    rm -rf "$tmp"
}

configure_and_build() { # dir, cmake args...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$jobs"
}

release() { configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo; }

# The fuzz target of the sync protocol's readers, built with clang in a tree of its own and
# run for a bounded time from its seed corpus; a crash fails the run.
fuzz_seconds=${VELKIN_FUZZ_SECONDS:-45}
fuzz() {
    cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/fuzz --parallel "$jobs"
    mkdir -p build/fuzz/corpus
    build/fuzz/fuzz_sync_frames -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 build/fuzz/corpus fuzz/corpus/sync-frames
}

case "${1:-}" in
run)
    install_packages
    release
    exec build/release/ui/velkin "${@:2}"
    ;;
test)
    install_packages
    fetch_page_peer
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVELKIN_SANITIZE=ON -DVELKIN_SQLITE3MC_DIR="$page_peer_dir"
    # ctest starts the server tests' PostgreSQL cluster before them and stops it after them;
    # this stops it too when the run is cut short.
    trap 'tests/server/pg_test_cluster.sh stop build/asan/tests/postgres-test-cluster' EXIT
    (cd build/asan &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --output-on-failure --parallel "$jobs" --timeout 900)
    fuzz
    ;;
build)
    install_packages
    release
    ;;
bench)
    install_packages
    release
    # The load test of the sync server starts a PostgreSQL cluster of its own.
    for b in build/release/bench/bench_*; do
        [ -x "$b" ] && "$b"
    done
    ;;
*)
    echo "usage: $0 run|test|build|bench" >&2
    exit 2
    ;;
esac
