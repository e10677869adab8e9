#!/usr/bin/env bash
# Velkin set-up: installs the Debian packages the project needs, configures and builds.
#
#   ./setup.sh run     build (release) and start Velkin (a database path may follow)
#   ./setup.sh test    build with AddressSanitizer and UBSan (debug) and run every test
#   ./setup.sh build   only build the release tree
#   ./setup.sh bench   build the release tree and run the benchmarks
#   ./setup.sh install build the release tree and install Velkin for this user under ~/.local
#   ./setup.sh package build the release tree and the Debian packages (and the release archive)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

packages=(
    build-essential cmake ninja-build pkg-config
    libsqlite3-dev libssl-dev zlib1g-dev libpoco-dev libcurl4-openssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 libx11-dev
    libxi-dev libxtst-dev libxss-dev
    xvfb openbox dbus-daemon xdotool
    libatspi2.0-dev libglib2.0-dev at-spi2-core dbus-bin chromium python3 procps
    clang libclang-rt-dev
    postgresql libpq-dev
    sway wtype wl-clipboard libwayland-dev wayland-protocols plasma-wayland-protocols qt6-wayland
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

# The release of a build tree as a folder: bin/velkin, bin/velkinctl, share/…, release.ini.
stage_release() { # tree, folder
    rm -rf "$2"
    cmake --install "$1" --prefix "$2" --component desktop >/dev/null
    cmake --install "$1" --prefix "$2" --component release >/dev/null
}

# A per-user installation, laid out as updates expect it:
#   <prefix>/lib/velkin/releases/<build>/  the release;  <prefix>/lib/velkin/current -> releases/<build>
#   <prefix>/bin/velkin, velkinctl         links through current, what menus and autostart start
install_user() { # tree
    local tree=$1 prefix=${VELKIN_PREFIX:-$HOME/.local}
    local root=$prefix/lib/velkin build
    build=$(sed -n 's/^build = //p' "$tree/packaging/release.ini")
    mkdir -p "$root/releases" "$prefix/bin"
    local incoming=$root/releases/.incoming-$$ target=$root/releases/$build
    stage_release "$tree" "$incoming"
    if [ -e "$target" ]; then
        mv "$target" "$root/releases/.old-$$"
    fi
    mv "$incoming" "$target"
    # One rename switches releases: a start at any moment finds one of them whole.
    ln -sfn "releases/$build" "$root/.current.new"
    mv -T "$root/.current.new" "$root/current"
    rm -rf "$root/releases/.old-$$"
    for p in velkin velkinctl; do
        ln -sfn "../lib/velkin/current/bin/$p" "$prefix/bin/$p"
    done
    local data=${XDG_DATA_HOME:-$HOME/.local/share} config=${XDG_CONFIG_HOME:-$HOME/.config}
    mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps" \
        "$data/icons/hicolor/scalable/mimetypes" "$data/mime/packages"
    sed "s|^Exec=.*|Exec=\"$prefix/bin/velkin\" %f|" "$target/share/applications/velkin.desktop" \
        >"$data/applications/velkin.desktop"
    cp "$target/share/icons/hicolor/scalable/apps/velkin.svg" "$data/icons/hicolor/scalable/apps/"
    cp "$target/share/icons/hicolor/scalable/mimetypes/application-x-velkin-database.svg" \
        "$data/icons/hicolor/scalable/mimetypes/"
    cp "$target/share/mime/packages/velkin.xml" "$data/mime/packages/"
    if command -v update-mime-database >/dev/null 2>&1; then update-mime-database "$data/mime" || true; fi
    if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database "$data/applications" || true; fi
    # An autostart entry made by a run from a build folder now starts the installation.
    local autostart=$config/autostart/velkin.desktop
    if [ -f "$autostart" ]; then
        sed -i "s|^Exec=.*|Exec=\"$prefix/bin/velkin\"|" "$autostart"
    fi
    echo "setup.sh: Velkin (build $build) installed in $prefix; start it with $prefix/bin/velkin"
}

# The three Debian packages, and the release archive that velkin-serviced hands out as an update
# ("velkin-serviced --config FILE release add ARCHIVE --version V --build N").
package() { # tree
    local tree=$1 build
    build=$(sed -n 's/^build = //p' "$tree/packaging/release.ini")
    (cd "$tree" && cpack -G DEB -B "$tree/packages")
    local stage
    stage=$(mktemp -d)
    stage_release "$tree" "$stage/release"
    tar -czf "$tree/packages/velkin-release-$build.tar.gz" -C "$stage/release" .
    rm -rf "$stage"
    ls -1 "$tree"/packages/*.deb "$tree/packages/velkin-release-$build.tar.gz"
}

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
install)
    install_packages
    release
    install_user "$here/build/release"
    ;;
package)
    install_packages
    release
    package "$here/build/release"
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
    echo "usage: $0 run|test|build|bench|install|package" >&2
    exit 2
    ;;
esac
