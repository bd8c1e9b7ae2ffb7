#!/bin/sh
# Set-up, build and test driver. Usage:
#   scripts/pelorin.sh run   [--device DIR] [--scale 1|2]  install what is missing, build, start the reader
#   scripts/pelorin.sh ctl   [companion arguments]        the same, then run the headless companion
#   scripts/pelorin.sh screens [FOLDER]                   render every screen (default docs/screenshots)
#   scripts/pelorin.sh test                               install what is missing, build, run every test
#   scripts/pelorin.sh package                            build and check the Debian package
#   scripts/pelorin.sh deps | build | format-check        the single steps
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

# The project's own C and C++ sources as .clang-format lays them out (the layering check's
# fixture keeps its deliberately odd spellings).
check_format() {
    if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$ROOT" ls-files -z -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' ':!:cmake/tests/*'
    else
        (cd "$ROOT" && find platform shared reader plugins tools today setup -type f \
            \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) \
            -print0)
    fi | (cd "$ROOT" && xargs -0 clang-format --dry-run --Werror)
}

run_tests() {
    check_format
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

# Runs a command on an X server of exactly WxH pixels: the pictures of a scale are drawn on a
# screen of its real size, never cut from a larger one.
on_x_screen() { # WxH command...
    size=$1
    shift
    tmp=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
    server=$!
    i=0
    while [ ! -s "$tmp/display" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
    rc=0
    DISPLAY=:$(head -n 1 "$tmp/display") QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 \
        "$@" || rc=$?
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$tmp"
    return $rc
}

# Runs a command on a phone's screen of WxH logical pixels: a headless Wayland compositor whose
# kiosk shell gives the window the whole screen, as a phone's shell does.
on_wayland_screen() { # WxH command...
    width=${1%x*}
    height=${1#*x}
    shift
    tmp=$(mktemp -d)
    chmod 700 "$tmp"
    XDG_RUNTIME_DIR=$tmp weston --backend=headless-backend.so --shell=kiosk-shell.so \
        --width="$width" --height="$height" --socket=pelorin-pictures >/dev/null 2>&1 &
    server=$!
    i=0
    while [ ! -S "$tmp/pelorin-pictures" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
    rc=0
    XDG_RUNTIME_DIR=$tmp WAYLAND_DISPLAY=pelorin-pictures QT_QPA_PLATFORM=wayland \
        QT_ENABLE_HIGHDPI_SCALING=0 "$@" || rc=$?
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$tmp"
    return $rc
}

cmd=${1:-test}
[ $# -gt 0 ] && shift
case "$cmd" in
deps) deps ;;
build) deps && build ;;
format-check) check_format ;;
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
    out=${1:-$ROOT/docs/screenshots}
    export TZ=UTC  # the pictures' dates do not depend on where they are drawn
    for scale in 1 2; do
        size=240x320
        [ "$scale" = 2 ] && size=480x640
        on_x_screen "$size" "$BUILD/bin/pelorin-screens" "$out" --scale "$scale"
        # The home screen, the installation's dialogs and the help window.
        on_x_screen "$size" "$BUILD/bin/pelorin-install-screens" "$out" --scale "$scale"
        # The transport plug-ins' wizards and property sheets.
        on_x_screen "$size" "$BUILD/bin/pelorin-plugin-screens" "$out" --scale "$scale"
    done
    # A phone: the group list and the reader filling a 360x720 screen.
    on_wayland_screen 360x720 "$BUILD/bin/pelorin-screens" "$out" --scale 1 --phone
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
    echo "usage: $0 run|ctl|screens|test|package|deps|build|format-check" >&2
    exit 2
    ;;
esac
