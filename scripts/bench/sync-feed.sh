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

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-5000}
RUNS=${3:-5}
CTL="$BUILD/bin/pelorinctl"
SERVER="$BUILD/bench/feed_file_server"

die() {
    echo "sync-feed.sh: $*" >&2
    exit 1
}
[ -x "$CTL" ] || die "$CTL is missing (cmake --build $BUILD --target pelorinctl TransportFeed)"
[ -f "$BUILD/bin/TransportFeed.DLL" ] || die "$BUILD/bin/TransportFeed.DLL is missing"
[ -x "$SERVER" ] || die "$SERVER is missing (cmake --build $BUILD --target feed_file_server)"
command -v newsboat >/dev/null || die "newsboat is missing (apt-get install newsboat)"
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (apt-get install time)"
[ "$COUNT" -ge 1 ] && [ "$COUNT" -le 32767 ] || die "COUNT must lie in 1 .. 32767"

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

WORK=$(mktemp -d /tmp/pelorin-feed-bench-XXXXXX)
SERVER_PID=""
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# The feed: COUNT items published yesterday (within every keep period), one second apart.
DAY=$(LC_ALL=C date -u -d yesterday '+%a, %d %b %Y')
awk -v day="$DAY" -v n="$COUNT" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    print "<rss version=\"2.0\"><channel><title>Bench</title><link>http://127.0.0.1/</link>" \
          "<description>Benchmark channel</description>"
    for (i = 1; i <= n; i++) {
        s = i % 86400
        printf "<item><title>Item %d</title><link>http://127.0.0.1/items/%d</link>" \
               "<guid>http://127.0.0.1/items/%d</guid>" \
               "<pubDate>%s %02d:%02d:%02d +0000</pubDate><author>a%d@example.org</author>" \
               "<description>Text of item %d, with a few words so that it has some length: " \
               "the quick brown fox jumps over the lazy dog.</description></item>\n",
               i, i, i, day, int(s / 3600), int(s / 60) % 60, s % 60, i % 7, i
    }
    print "</channel></rss>"
}' >"$WORK/feed.xml"
"$SERVER" "$WORK/feed.xml" /feed.xml >"$WORK/port" &
SERVER_PID=$!
for _ in $(seq 1 100); do
    [ -s "$WORK/port" ] && break
    sleep 0.05
done
PORT=$(cat "$WORK/port")
[ -n "$PORT" ] || die "the web server did not start"
URL="http://127.0.0.1:$PORT/feed.xml"
echo "Serving $COUNT items ($(wc -c <"$WORK/feed.xml") bytes) at $URL"

: >"$WORK/companion.txt"
: >"$WORK/newsboat.txt"
for run in $(seq 1 "$RUNS"); do
    # The companion: a fresh device and channel database.
    device="$WORK/device-$run"
    mkdir -p "$device"
    "$CTL" --device "$device" subscribe rss "$URL" Bench --limit "$COUNT"
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$CTL" --device "$device" sync ||
        die "pelorinctl sync failed"
    stored=$("$CTL" --device "$device" groups --tsv | awk -F'\t' '{ print $3 }')
    [ "$stored" = "$COUNT" ] || die "the companion stored $stored of $COUNT items"
    read -r seconds kilobytes <"$WORK/time.txt"
    echo "$seconds $(awk -v k="$kilobytes" 'BEGIN { printf "%.1f", k / 1024 }')" >>"$WORK/companion.txt"
    echo "pelorinctl run $run: $seconds s, $(tail -1 "$WORK/companion.txt" | cut -d' ' -f2) MB peak"
    rm -rf "$device"

    # newsboat: a fresh cache.
    cache="$WORK/newsboat-$run"
    mkdir -p "$cache"
    echo "$URL" >"$cache/urls"
    : >"$cache/config"
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" \
        newsboat -u "$cache/urls" -c "$cache/cache.db" -C "$cache/config" -x reload \
        >"$WORK/newsboat.out" 2>&1 || die "newsboat failed: $(tail -5 "$WORK/newsboat.out")"
    read -r seconds kilobytes <"$WORK/time.txt"
    echo "$seconds $(awk -v k="$kilobytes" 'BEGIN { printf "%.1f", k / 1024 }')" >>"$WORK/newsboat.txt"
    echo "newsboat run $run:   $seconds s, $(tail -1 "$WORK/newsboat.txt" | cut -d' ' -f2) MB peak"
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
    printf "Ratio newsboat time / pelorinctl time: %.2f (goal: above 1, %s)\n", n / c,
        (n > c) ? "met" : "NOT met" }'
