#!/bin/bash
# The full-text search, measured:
#
#   scripts/bench/search.sh [ARTICLES] [RUNS]      (default 1,000,000 articles, 5 runs; 0
#                                                   articles: the synchronization part alone)
#
# 1. search_bench: ARTICLES articles of realistic sizes in ten groups; the indexing rate (medians
#    of RUNS fresh indexes, the groups built in 1, 2 and 4 threads and in the index's own number
#    of them, each against the same texts straight into one FTS5 table in the same runs, the
#    library's own rate), the index's size against the group files, a fixed set of queries
#    (p50, p99), and the same queries as LIKE scans over the same texts in SQLite, as a reader
#    without an index searches, with the ratios.
# 2. The companion's synchronization of 10,000 articles from a private INN with the index kept
#    current after the run (by the companion it starts in the background when the run ends)
#    against with it left alone (NoSearchIndex = 1): medians of RUNS fresh devices each, and the
#    ratio (goal: at most 10% slower).
set -euo pipefail
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

ARTICLES=${1:-1000000}
RUNS=${2:-5}
BUILD=${PELORIN_BUILD_DIR:-$ROOT/build}
CTL=$BUILD/bin/pelorinctl
BENCH=$BUILD/bench/search_bench
COUNT=10000
need_program "$CTL" pelorinctl
need_program "$BENCH" search_bench
need_plugin TransportUsenet.DLL
need_time

if [ "$ARTICLES" -gt 0 ]; then
    echo "== The index over $ARTICLES articles"
    "$BENCH" "$ARTICLES" 10 "$RUNS"
fi

echo
echo "== Synchronization of $COUNT articles with and without keeping the index current"
make_work search
# Bodies of real text: the project's own documentation, line after line.
cat "$ROOT"/*.md "$ROOT"/shared/store/FORMAT.md >"$WORK/text.txt"
TEXT=$WORK/text.txt
start_inn_peer
declare -A times
for mode in off on; do
    times[$mode]=""
    for run in $(seq 1 "$RUNS"); do
        device=$WORK/device-$mode-$run
        mkdir -m 700 "$device"
        "$CTL" --device "$device" set TaskTimeout 10 >/dev/null
        "$CTL" --device "$device" set ArticlesCountLimit "$COUNT" >/dev/null
        "$CTL" --device "$device" set NoSearchIndex "$([ "$mode" = on ] && echo 0 || echo 1)" >/dev/null
        "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
            --limit 0 >/dev/null
        companion_sync "$device" articles
        times[$mode]="${times[$mode]} $RUN_SECONDS"
        # The index is brought up to date by a companion of its own after the run: it ends
        # before the next run starts, which it would slow down.
        while pgrep -f -- "--device $device index" >/dev/null; do
            sleep 0.1
        done
        rm -rf "$device"
    done
done
off=$(tr ' ' '\n' <<<"${times[off]}" | grep . | median)
on=$(tr ' ' '\n' <<<"${times[on]}" | grep . | median)
awk -v off="$off" -v on="$on" -v n="$COUNT" 'BEGIN {
    printf "sync without the index: %.2f s (%.0f articles/s)\n", off, n / off
    printf "sync keeping the index: %.2f s (%.0f articles/s)\n", on, n / on
    printf "ratio: %.2f (goal <= 1.10)\n", on / off
}'
