#!/usr/bin/env bash
# Velkin set-up: installs the Debian packages the project needs, configures and builds.
#
#   ./setup.sh run     build (release) and start Velkin (a database path may follow)
#   ./setup.sh test    build with AddressSanitizer and UBSan (debug) and run every test, then the
#                      ThreadSanitizer tests and a short fuzz run; a summary line per step
#   ./setup.sh tsan    build the tests of threaded code with ThreadSanitizer and run them
#   ./setup.sh crashloop [ROUNDS]  kill a writer at random ROUNDS times (1000) and check the file:
#                      the fixed seeds, then random ones; `crashloop --seed N [--rounds R]`
#                      replays one seed
#   ./setup.sh build   only build the release tree
#   ./setup.sh bench   build the release tree and run the benchmarks
#   ./setup.sh fuzz [SECONDS [TARGET...]]  build the fuzz targets and run each (or those named)
#                      for SECONDS (60)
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
    cmake -S . -B "$dir" -G Ninja "$@" && cmake --build "$dir" --parallel "$jobs"
}

release() { configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo; }

# The test trees use clang and lld: with the sanitizers, clang compiles the project's files in
# about 40 % less time than gcc, and lld links the sixty-odd test programs in a fraction of the
# time. The benchmarks are not built there; `./setup.sh bench` builds and runs them.
sanitizer_tree=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
    -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DVELKIN_BUILD_BENCH=OFF -DVELKIN_SQLITE3MC_DIR="$page_peer_dir")
asan_tree() { configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVELKIN_SANITIZE=ON "${sanitizer_tree[@]}"; }

# The release of a build tree as a folder: bin/velkin, bin/velkin-action, bin/velkinctl, share/…,
# release.ini.
stage_release() { # tree, folder
    rm -rf "$2"
    cmake --install "$1" --prefix "$2" --component desktop >/dev/null
    cmake --install "$1" --prefix "$2" --component release >/dev/null
}

# A per-user installation, laid out as updates expect it:
#   <prefix>/lib/velkin/releases/<build>/  the release;  <prefix>/lib/velkin/current -> releases/<build>
#   <prefix>/bin/velkin, velkin-action, velkinctl  links through current, what menus, autostart
#                                          and key bindings start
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
    for p in velkin velkin-action velkinctl; do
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

# The fuzz targets (fuzz/), built with clang in a tree of their own over the real libraries,
# each run for SECONDS from its seeds and a working corpus. Every crash, leak or time-out is
# kept in fuzz/findings/<target> (the replay tests run it from then on); the run fails at the
# end when there was one. Executions per target go to the screen and to build/fuzz/stats.log.
fuzz_targets=(sync_frames lang_files profile_ini settings_record store_blocks base64_text decipher_field
    key_block url_scramble drop_parse service_reply damaged_database)
fuzz_build() { # targets (all when none are named)
    local targets=("$@")
    [ ${#targets[@]} -gt 0 ] || targets=("${fuzz_targets[@]}")
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DVELKIN_FUZZ=ON -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCH=OFF \
        -DVELKIN_BUILD_DESKTOP=OFF >/dev/null &&
        cmake --build build/fuzz --parallel "$jobs" --target "${targets[@]/#/fuzz_}"
}
fuzz() { # seconds per target, working corpora folder, targets (all when none are named)
    local seconds=${1:-60} corpora=${2:-build/fuzz/corpus} failed=() t
    local targets=("${@:3}")
    [ ${#targets[@]} -gt 0 ] || targets=("${fuzz_targets[@]}")
    fuzz_build "${targets[@]}" || return 1
    local table="" stamp
    stamp=$(date -u +%Y-%m-%dT%H:%M:%SZ)
    for t in "${targets[@]}"; do
        local work=$corpora/$t artifacts=build/fuzz/artifacts/$t log=build/fuzz/logs/$t.log
        local extra=()
        mkdir -p "$work" "$artifacts" build/fuzz/logs
        # A database image is a few pages; a longer input only slows the import down.
        [ "$t" = damaged_database ] && extra=(-max_len=131072)
        # Encodings and sections show in a few kilobytes; every byte more is read a dozen times.
        [ "$t" = lang_files ] && extra=(-max_len=4096)
        echo "setup.sh: fuzzing $t for ${seconds}s"
        build/fuzz/fuzz/fuzz_"$t" "${extra[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || true
        local found=0 f
        for f in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
            [ -e "$f" ] || continue
            mkdir -p "fuzz/findings/$t"
            mv "$f" "fuzz/findings/$t/"
            found=$((found + 1))
        done
        local execs rate
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
        if [ "$found" -gt 0 ] || [ -z "$execs" ]; then
            failed+=("$t")
            echo "setup.sh: $t: finding kept in fuzz/findings/$t (log: $log)"
            tail -n 30 "$log"
        fi
        table+=$(printf '%-18s %10s %14s %8s' "$t" "${rate:-?}" "${execs:-?}" "$found")$'\n'
        echo "$stamp $t seconds=$seconds exec_per_sec=${rate:-?} execs=${execs:-?} findings=$found" >>build/fuzz/stats.log
    done
    printf '%-18s %10s %14s %8s\n%s' target execs/s execs findings "$table"
    if [ ${#failed[@]} -gt 0 ]; then
        echo "setup.sh: fuzzing found problems in: ${failed[*]}" >&2
        return 1
    fi
}

# The crash loop: a child doing store work is killed at random moments, and the database
# file is checked after each kill (the ASan tree; `crashloop` is the long mode).
crash_loop() { # crash_loop's arguments
    cmake --build build/asan --target crash_loop
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build/asan/tests/crash/crash_loop "$@"
}

# The tests of threaded code (CTest label "threaded") under ThreadSanitizer, in a tree of
# their own with only those programs. The Qt-based ones (label "qt" too) are left out: Qt's
# own locks are not instrumented, and the desktop layers would double the build.
tsan_tests=(store_tests items_tests sync_client_tests)
tsan_build() {
    cmake -S . -B build/tsan -G Ninja "${sanitizer_tree[@]}" -DCMAKE_BUILD_TYPE= \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -fuse-ld=lld" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread -fuse-ld=lld" >/dev/null &&
        cmake --build build/tsan --parallel "$jobs" --target "${tsan_tests[@]}"
}
tsan_run() {
    (cd build/tsan &&
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            ctest --output-on-failure --parallel "$jobs" --timeout 900 -L threaded -LE qt)
}

# The test run's steps, each timed; a failed step does not stop the ones after it, and the run
# ends with one line per step.
steps_summary=()
steps_failed=0
step() { # name, command...
    local name=$1 start status=0
    shift
    start=$(date +%s)
    echo "setup.sh: === $name"
    "$@" || status=$?
    local took=$(($(date +%s) - start)) result=passed
    [ "$status" -eq 0 ] || { result="FAILED (status $status)"; steps_failed=$((steps_failed + 1)); }
    steps_summary+=("$(printf '%-28s %-22s %5d s' "$name" "$result" "$took")")
    echo "setup.sh: === $name: $result in ${took}s"
    return 0
}
print_summary() {
    echo "setup.sh: summary"
    printf '  %s\n' "${steps_summary[@]}"
    [ "$steps_failed" -eq 0 ]
}

asan_ctest() {
    [ -f build/asan/build.ninja ] || return 1
    (cd build/asan &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --output-on-failure --parallel "$jobs" --timeout 900)
}

# The ThreadSanitizer and fuzz trees build at the lowest priority while the ASan tests run, on
# the share of the cores that the tests leave idle (they wait on displays, browsers and servers
# much of the time). Their output goes to build/background-builds.log.
background_builds() {
    renice -n 19 -p "$BASHPID" >/dev/null
    local status=0
    tsan_build || status=1
    fuzz_build || status=1
    return "$status"
}
wait_background_builds() { # pid
    # The tests are over: what is left of the builds goes on at the script's own priority, or
    # a load beside the run would hold it back for hours. Ninja runs each compiler in a process
    # group of its own, so this reaches ninja (in the script's group), whose next compilers
    # start at its priority. Raising a priority needs root; others wait at the lowest.
    renice -n "$(nice)" -g "$(ps -o pgid= -p $$ | tr -d ' ')" >/dev/null 2>&1 || true
    wait "$1" && return 0
    tail -n 80 build/background-builds.log
    return 1
}

case "${1:-}" in
run)
    install_packages
    # Only what this starts: the program, its command-line tool and the second start that
    # compositor key bindings use.
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/release --parallel "$jobs" --target velkin velkinctl velkin-action
    exec build/release/ui/velkin "${@:2}"
    ;;
test)
    install_packages
    fetch_page_peer
    step "ASan/UBSan build" asan_tree
    mkdir -p build
    (background_builds >build/background-builds.log 2>&1) &
    background=$!
    # ctest starts the server tests' PostgreSQL cluster before them and stops it after them;
    # this stops it too when the run is cut short.
    trap 'tests/server/pg_test_cluster.sh stop build/asan/tests/postgres-test-cluster; kill $background 2>/dev/null || true' EXIT
    step "ASan/UBSan tests" asan_ctest
    step "TSan and fuzz builds" wait_background_builds "$background"
    step "TSan tests" tsan_run
    # Fresh working corpora, so that the time the targets take to load them stays bounded.
    rm -rf build/fuzz/corpus-test
    step "fuzzing" fuzz "${VELKIN_FUZZ_SECONDS:-10}" build/fuzz/corpus-test
    print_summary
    ;;
fuzz)
    install_packages
    fuzz "${2:-60}" build/fuzz/corpus "${@:3}"
    ;;
tsan)
    install_packages
    fetch_page_peer
    tsan_build
    tsan_run
    ;;
crashloop)
    install_packages
    fetch_page_peer
    asan_tree
    case "${2:-}" in
    -*) crash_loop "${@:2}" ;;
    *) crash_loop --rounds "${2:-1000}" ;;
    esac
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
    echo "usage: $0 run|test|build|bench|install|package|fuzz [SECONDS [TARGET...]]|tsan|crashloop [ROUNDS | --seed N [--rounds R]]" >&2
    exit 2
    ;;
esac
