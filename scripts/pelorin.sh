#!/bin/sh
# Set-up, build and test driver. Usage:
#   scripts/pelorin.sh run   [--device DIR] [--scale 1|2]  install what is missing, build, start the reader
#   scripts/pelorin.sh ctl   [companion arguments]        the same, then run the headless companion
#   scripts/pelorin.sh screens [FOLDER]                   render every screen (default docs/screenshots)
#   scripts/pelorin.sh test                               install what is missing, build, run every test
#   scripts/pelorin.sh package                            build and check the Debian package
#   scripts/pelorin.sh deps | build                       the single steps
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${PELORIN_BUILD_DIR:-$ROOT/build}
JOBS=$(nproc 2>/dev/null || echo 2)

packages() {
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$ROOT/scripts/debian-packages.txt" | awk '{print $1}'
}

deps() {
    # The news server the NNTP tests run against (installed, never started here).
    "$ROOT/scripts/peers/install-inn.sh"
    missing=""
    for p in $(packages); do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    [ -z "$missing" ] && return 0
    echo "installing:$missing"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q </dev/null
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing </dev/null
}

configure_build() { # dir, extra cmake args...
    dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

build() {
    configure_build "$BUILD" -DPELORIN_WERROR=ON
}

run_tests() {
    build
    (cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600)
    # The Debian package: built, checked, installed on this machine, tried and removed again.
    "$ROOT/scripts/package.sh" --test "$BUILD"
    # The engine and the parsers meet damaged files and hostile input: run their tests again
    # under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_build "$BUILD-sanitize" -DPELORIN_SANITIZE=ON -DPELORIN_BENCH=OFF
    (cd "$BUILD-sanitize" && ctest --output-on-failure -j "$JOBS" --timeout 900 -LE nosanitize)
    # Fuzz targets: build with clang and libFuzzer, then run each over its seed corpus (a
    # repeatable check; longer campaigns: scripts/fuzz.sh BUILD SECONDS).
    CC=clang CXX=clang++ configure_build "$BUILD-fuzz" -DPELORIN_FUZZ=ON -DPELORIN_BENCH=OFF -DPELORIN_TESTS=OFF
    "$ROOT/scripts/fuzz.sh" "$BUILD-fuzz" 0
}

cmd=${1:-test}
[ $# -gt 0 ] && shift
case "$cmd" in
deps) deps ;;
build) deps && build ;;
run)
    deps
    build
    # The reader's window; without a display it says so and exits non-zero.
    exec "$BUILD/bin/Pelorin3.exe" "$@"
    ;;
ctl)
    deps
    build
    if [ $# -eq 0 ]; then
        # The folders in use, then the groups (with a hint when there are none).
        "$BUILD/bin/pelorinctl" where
        exec "$BUILD/bin/pelorinctl" groups
    fi
    exec "$BUILD/bin/pelorinctl" "$@"
    ;;
screens)
    deps
    build
    QT_QPA_PLATFORM=offscreen "$BUILD/bin/pelorin-screens" "${1:-$ROOT/docs/screenshots}"
    # The home screen, the installation's dialogs and the help window.
    QT_QPA_PLATFORM=offscreen "$BUILD/bin/pelorin-install-screens" "${1:-$ROOT/docs/screenshots}"
    # The transport plug-ins' wizards and property sheets.
    QT_QPA_PLATFORM=offscreen "$BUILD/bin/pelorin-plugin-screens" "${1:-$ROOT/docs/screenshots}"
    ;;
test)
    deps
    run_tests
    ;;
package)
    deps
    build
    exec "$ROOT/scripts/package.sh" "$BUILD"
    ;;
*)
    echo "usage: $0 run|ctl|screens|test|package|deps|build" >&2
    exit 2
    ;;
esac
