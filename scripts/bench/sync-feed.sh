#!/bin/bash
# End-to-end speed of reading a large feed from a web server on loopback, in one run: the
# companion (pelorinctl sync, with the feed plug-in) stores a COUNT-item RSS 2.0 channel into a
# fresh channel database, and newsboat (-x reload) reads the same feed into a fresh cache.
# Prints the median time and peak memory of each side and the ratio.
#
#   scripts/bench/sync-feed.sh [BUILD_DIR] [COUNT] [RUNS]
#
# BUILD_DIR (default: build) must hold bin/pelorinctl, bin/TransportFeed.DLL and
# bench/feed_file_server (cmake --build BUILD_DIR --target pelorinctl TransportFeed
# feed_file_server). COUNT defaults to 5000 items, RUNS to 5. The channel's article limit is
# raised to COUNT; the timer period stays at its default. Needs newsboat and /usr/bin/time.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-5000}
RUNS=${3:-5}
CTL="$BUILD/bin/pelorinctl"
SERVER="$BUILD/bench/feed_file_server"

need_program "$CTL" pelorinctl TransportFeed
need_plugin TransportFeed.DLL
need_program "$SERVER" feed_file_server
need_tool newsboat newsboat
need_time
need_article_count

make_work feed-bench

start_feed_server
echo "Serving $COUNT items ($(wc -c <"$WORK/feed.xml") bytes) at $URL"

: >"$WORK/companion.txt"
: >"$WORK/newsboat.txt"
for run in $(seq 1 "$RUNS"); do
    # The companion: a fresh device and channel database.
    device="$WORK/device-$run"
    mkdir -p "$device"
    "$CTL" --device "$device" subscribe rss "$URL" Bench --limit "$COUNT"
    companion_sync "$device" items
    echo "$RUN_SECONDS $(megabytes "$RUN_KILOBYTES")" >>"$WORK/companion.txt"
    echo "pelorinctl run $run: $RUN_SECONDS s, $(megabytes "$RUN_KILOBYTES") MB peak"
    rm -rf "$device"

    # newsboat: a fresh cache.
    cache="$WORK/newsboat-$run"
    mkdir -p "$cache"
    echo "$URL" >"$cache/urls"
    : >"$cache/config"
    measured newsboat -u "$cache/urls" -c "$cache/cache.db" -C "$cache/config" -x reload \
        >"$WORK/newsboat.out" 2>&1 || die "newsboat failed: $(tail -5 "$WORK/newsboat.out")"
    echo "$RUN_SECONDS $(megabytes "$RUN_KILOBYTES")" >>"$WORK/newsboat.txt"
    echo "newsboat run $run:   $RUN_SECONDS s, $(megabytes "$RUN_KILOBYTES") MB peak"
    rm -rf "$cache"
done

ctl_time=$(awk '{ print $1 }' "$WORK/companion.txt" | median)
ctl_memory=$(awk '{ print $2 }' "$WORK/companion.txt" | median)
nb_time=$(awk '{ print $1 }' "$WORK/newsboat.txt" | median)
nb_memory=$(awk '{ print $2 }' "$WORK/newsboat.txt" | median)
echo
awk -v c="$ctl_time" -v n="$nb_time" -v cm="$ctl_memory" -v nm="$nb_memory" -v items="$COUNT" 'BEGIN {
    printf "pelorinctl sync (median):   %.2f s, %.0f items/s, peak memory %s MB\n", c, items / c, cm
    printf "newsboat -x reload (median): %.2f s, %.0f items/s, peak memory %s MB\n", n, items / n, nm
    printf "Ratio newsboat time / pelorinctl time: %.2f (goal: at least 3, %s)\n", n / c,
        (n >= 3 * c) ? "met" : "NOT met" }'
