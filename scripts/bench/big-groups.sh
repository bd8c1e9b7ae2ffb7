#!/bin/bash
# How the cost of a group grows with its size, in one run: storing 10,000, 50,000, 100,000 and
# 1,000,000 articles into a fresh group database (as a synchronization stores them), opening
# the group and walking every article through the thread iterator (as the thread tree does),
# counting with a stale cache (the article list read; "Count" repeats the count of one group,
# so a small group's list stays in the processor's caches, "Count-cold" starts each count with
# cold caches, as counting the groups of the list one after the other does) and packing a group
# whose tenth is deleted. Prints the median of each step for each size and the growth factors
# from 10,000 to 100,000 and from 100,000 to 1,000,000 articles, against the goal of growing at
# most like n log n (a factor of 12 or less, and of 15 or less). Then the window with the
# million-article group: from a tap on its row to its first article drawn, and the window's
# memory with it open (window_bench open; goals 1 s and 300 MB).
#
#   scripts/bench/big-groups.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) must hold bench/groupdb_bench (benchmarks on) and, for the window,
# bin/window_bench (on Xvfb when it is installed, else offscreen). The groups live in temporary
# devices that are removed afterwards; about 10 GB of disk are used meanwhile (a million
# articles of 1.5 KB make a group of 2.5 GB).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BENCH="$BUILD/bench/groupdb_bench"
WINDOW="$BUILD/bin/window_bench"
[ -x "$BENCH" ] || {
    echo "big-groups.sh: $BENCH is missing (cmake --build BUILD --target groupdb_bench)" >&2
    exit 1
}
OUT=$(mktemp)
DEVICE=$(mktemp -d /tmp/pelorin-big-groups-XXXXXX)
XVFB=""
trap 'rm -f "$OUT"; rm -rf "$DEVICE"; [ -z "$XVFB" ] || kill "$XVFB" 2>/dev/null || true' EXIT

"$BENCH" --benchmark_filter='^BM_(Store|OpenAndWalk|Count|Pack)/(10000|50000|100000|1000000)(/0|/2)?/' \
    --benchmark_format=console 2>/dev/null | tee "$OUT" | grep '_median' || true

# "BM_Pack/100000/repeats:5/real_time_median   1234 ms ..." -> step, size, milliseconds.
awk '
    /_median/ {
        split($1, part, "/")
        step = substr(part[1], 4); size = part[2]; ms = $2
        if (step == "Count" && part[3] == "1") next  # the cached count is not a step here
        if (step == "Count" && part[3] == "2") step = "Count-cold"
        if ($3 == "s") ms *= 1000; else if ($3 == "us") ms /= 1000
        time[step, size] = ms; steps[step] = 1
    }
    END {
        printf "\n%-12s %10s %10s %10s %11s %9s %9s\n", "step (ms)", "10,000", "50,000",
            "100,000", "1,000,000", "x 10-100k", "x 0.1-1M"
        verdict = "met"
        for (step in steps) {
            small = time[step, 100000] / time[step, 10000]
            big = time[step, 1000000] / time[step, 100000]
            printf "%-12s %10.1f %10.1f %10.1f %11.1f %9.1f %9.1f\n", step, time[step, 10000],
                time[step, 50000], time[step, 100000], time[step, 1000000], small, big
            if (small > 12 || big > 15) verdict = "NOT met"
        }
        printf "Goal: every step grows at most 12 times from 10,000 to 100,000 articles and at " \
            "most 15 times from 100,000 to 1,000,000: %s\n", verdict
    }' "$OUT"

[ -x "$WINDOW" ] || {
    echo "big-groups.sh: $WINDOW is missing: the window's open of a million articles is left out"
    exit 0
}
echo
echo "== The window with a group of 1,000,000 articles"
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 480x640x24 -nolisten tcp 3>"$DEVICE.display" 2>/dev/null &
    XVFB=$!
    for _ in $(seq 1 100); do
        [ -s "$DEVICE.display" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(cat "$DEVICE.display")" QT_QPA_PLATFORM=xcb
    rm -f "$DEVICE.display"
else
    export QT_QPA_PLATFORM=offscreen
fi
"$WINDOW" make "$DEVICE" 1000000 2>/dev/null
"$WINDOW" open "$DEVICE" bench.read 5 2>/dev/null | tee "$OUT"
awk '/^median/ {
    for (i = 1; i <= NF; i++) {
        if ($i == "drawn") ms = $(i + 1)
        if ($i == "resident") mb = $(i + 1)
    }
    printf "Goal: the first article drawn within 1 s (%.0f ms) and at most 300 MB (%.0f MB): %s\n",
        ms, mb, (ms < 1000 && mb < 300 ? "met" : "NOT met")
}' "$OUT"
