#!/bin/bash
# The reader's window where people feel its speed, each measured against the core in one run:
#   1. start-up to the group list drawn with GROUP_COUNT subscribed groups, against the core's own
#      reading of those groups' headers and counts (medians of RUNS runs, and their ratio);
#   2. opening a 50,000-article group into the threaded list, against the core's own thread walk
#      of it, the window's memory with it open, and the time from a "next article" key to the
#      article drawn (plain text, and a 1 MB HTML article);
#   3. Synchronize All of COUNT articles from a private INN on loopback, while a 10 ms timer on
#      the window's thread records the longest gap between its ticks (the longest time the
#      window could not answer), in RUNS runs; the median of the longest gaps is the figure.
#
#   scripts/bench/window.sh [BUILD_DIR] [COUNT] [RUNS] [GROUP_COUNT]
#
# BUILD_DIR (default: build) must hold bin/window_bench, bin/pelorinctl and the transports
# (cmake --build BUILD_DIR --target window_bench pelorinctl). COUNT defaults to 10000, RUNS to
# 5, GROUP_COUNT to 200. Needs inn2 (scripts/peers/install-inn.sh) and openssl; runs as root or as
# the news user. Everything lives in a temporary folder that is removed afterwards.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
RUNS=${3:-5}
GROUP_COUNT=${4:-200}
BENCH="$BUILD/bin/window_bench"
CTL="$BUILD/bin/pelorinctl"

need_program "$BENCH" window_bench
need_program "$CTL" pelorinctl
need_plugin TransportUsenet.DLL
need_article_count
export QT_QPA_PLATFORM=offscreen

echo "== Start-up with $GROUP_COUNT groups"
"$BENCH" startup "$GROUP_COUNT" "$((RUNS * 2 + 1))" 2>/dev/null | grep -E '^(run|median)'

echo "== Opening a 50,000-article group, and the next article"
"$BENCH" reader 50000 "$RUNS" 2>/dev/null | grep -E '^(run|next|median)'

make_work window-bench
start_inn_peer

echo "== Synchronize All of $COUNT articles from the window"
: >"$WORK/gaps.txt"
for run in $(seq 1 "$RUNS"); do
    device="$WORK/device-$run"
    mkdir -p "$device"
    "$CTL" --device "$device" set ArticlesCountLimit "$COUNT"
    "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
        --limit "$COUNT"
    line=$("$BENCH" sync "$device" "$COUNT" 2>"$WORK/bench.err") ||
        die "the window's run failed: $line $(tail -3 "$WORK/bench.err")"
    echo "run $run: $line"
    echo "$line" | sed -E 's/.*longest gap ([0-9.]+) ms.*/\1/' >>"$WORK/gaps.txt"
    rm -rf "$device"
done
echo "median of the longest gaps: $(median <"$WORK/gaps.txt") ms (goal: at most 100 ms)"
