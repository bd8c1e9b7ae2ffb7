#!/bin/bash
# End-to-end speed and memory of reading large feeds from a web server on loopback, in one run:
# for each size, the companion (pelorinctl sync, with the feed plug-in) stores a COUNT-item RSS
# 2.0 channel into a fresh channel database, and newsboat (-x reload) reads the same feed into a
# fresh cache. The items are what feeds carry today: UTF-8 titles and descriptions in mixed
# scripts (Latin with accents, Cyrillic, Greek, CJK), descriptions of escaped HTML, about 830
# bytes each (50,000 items make 41.5 MB). Prints per size the median time and peak memory of
# each side, the ratio of the times (goal: newsboat at least 5 times slower) and the companion's
# peak memory against the document's size (goal: at most twice).
#
#   scripts/bench/sync-feed.sh [BUILD_DIR] [COUNTS] [RUNS]
#
# BUILD_DIR (default: build) must hold bin/pelorinctl, bin/TransportFeed.DLL and
# bench/feed_file_server (cmake --build BUILD_DIR --target pelorinctl TransportFeed
# feed_file_server). COUNTS is a list of item counts, default "5000 50000"; RUNS defaults to 5.
# The channel has no article limit; the timer period stays at its default; the search index is
# left alone (NoSearchIndex = 1: search.sh measures a synchronization that keeps it current),
# so that no indexing after a run disturbs the next one. Needs newsboat and /usr/bin/time.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNTS=${2:-5000 50000}
RUNS=${3:-5}
CTL="$BUILD/bin/pelorinctl"
SERVER="$BUILD/bench/feed_file_server"

need_program "$CTL" pelorinctl TransportFeed
need_plugin TransportFeed.DLL
need_program "$SERVER" feed_file_server
need_tool newsboat newsboat
need_time
[ "$RUNS" -ge 5 ] || die "RUNS must be at least 5 (medians of five or more)"

make_work feed-bench

# write_feed COUNT FILE: an RSS 2.0 channel of COUNT items, published yesterday one second
# apart (within every keep period).
write_feed() {
    local day
    day=$(LC_ALL=C date -u -d yesterday '+%a, %d %b %Y')
    awk -v day="$day" -v n="$1" 'BEGIN {
        print "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        print "<rss version=\"2.0\"><channel><title>Bench</title><link>http://127.0.0.1/</link>" \
              "<description>Benchmark channel</description>"
        for (i = 1; i <= n; i++) {
            s = i % 86400
            printf "<item><title>Item %d: Grüße, Привет, Γειά σου, 你好</title>" \
                   "<link>http://127.0.0.1/items/%d</link><guid>http://127.0.0.1/items/%d</guid>" \
                   "<pubDate>%s %02d:%02d:%02d +0000</pubDate><author>a%d@example.org</author>" \
                   "<comments>http://127.0.0.1/items/%d/comments</comments>" \
                   "<description>&lt;p&gt;Text of item %d, with a few words so that it has " \
                   "some length: the quick brown fox jumps over the lazy dog &amp; more.&lt;/p&gt;" \
                   "&lt;p&gt;Съешь же ещё этих мягких французских булок, да выпей чаю. " \
                   "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. 我能吞下玻璃而不伤身体。&lt;/p&gt;" \
                   "&lt;p&gt;Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich; " \
                   "Portez ce vieux whisky au juge blond qui fume.&lt;/p&gt;</description></item>\n",
                   i, i, i, day, int(s / 3600), int(s / 60) % 60, s % 60, i % 7, i, i
        }
        print "</channel></rss>"
    }' >"$2"
}

# serve_feed FILE: serves FILE at /feed.xml on loopback (stopped on exit); sets URL.
serve_feed() {
    local port
    rm -f "$WORK/port"
    "$SERVER" "$1" /feed.xml >"$WORK/port" &
    BACKGROUND_PIDS="$BACKGROUND_PIDS $!"
    for _ in $(seq 1 100); do
        [ -s "$WORK/port" ] && break
        sleep 0.05
    done
    port=$(cat "$WORK/port")
    [ -n "$port" ] || die "the web server did not start"
    URL="http://127.0.0.1:$port/feed.xml"
}

# companion_run COUNT: one sync of a fresh device; appends "seconds megabytes" to companion.txt.
companion_run() {
    local device="$WORK/device" stored
    rm -rf "$device"
    mkdir -p "$device"
    "$CTL" --device "$device" set NoSearchIndex 1 >/dev/null
    "$CTL" --device "$device" subscribe rss "$URL" Bench --limit 0 >/dev/null
    measured "$CTL" --device "$device" sync || die "pelorinctl sync failed"
    stored=$("$CTL" --device "$device" groups --tsv | awk -F'\t' '{ print $3 }')
    [ "$stored" = "$1" ] || die "the companion stored $stored of $1 items"
    rm -rf "$device"
}

# The companion's own memory, without a feed to speak of: a sync of a one-item channel.
write_feed 1 "$WORK/one.xml"
serve_feed "$WORK/one.xml"
: >"$WORK/base.txt"
for _ in $(seq 1 "$RUNS"); do
    companion_run 1
    echo "$RUN_KILOBYTES" >>"$WORK/base.txt"
done
base_memory=$(megabytes "$(median <"$WORK/base.txt")")
echo "pelorinctl sync of a one-item channel: peak memory $base_memory MB (median)"

summary=""
for count in $COUNTS; do
    write_feed "$count" "$WORK/feed.xml"
    serve_feed "$WORK/feed.xml"
    bytes=$(wc -c <"$WORK/feed.xml")
    echo
    echo "Serving $count items ($bytes bytes) at $URL"
    : >"$WORK/companion.txt"
    : >"$WORK/newsboat.txt"
    for run in $(seq 1 "$RUNS"); do
        companion_run "$count"
        echo "$RUN_SECONDS $(megabytes "$RUN_KILOBYTES")" >>"$WORK/companion.txt"
        echo "pelorinctl run $run: $RUN_SECONDS s, $(megabytes "$RUN_KILOBYTES") MB peak"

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
    kill "${BACKGROUND_PIDS##* }" 2>/dev/null || true

    ctl_time=$(awk '{ print $1 }' "$WORK/companion.txt" | median)
    ctl_memory=$(awk '{ print $2 }' "$WORK/companion.txt" | median)
    nb_time=$(awk '{ print $1 }' "$WORK/newsboat.txt" | median)
    nb_memory=$(awk '{ print $2 }' "$WORK/newsboat.txt" | median)
    summary+=$(awk -v c="$ctl_time" -v n="$nb_time" -v cm="$ctl_memory" -v nm="$nb_memory" \
        -v bm="$base_memory" -v items="$count" -v bytes="$bytes" 'BEGIN {
        doc = bytes / 1048576
        if (c <= 0) c = 0.01  # /usr/bin/time counts in hundredths
        printf "\n%d items, %.1f MB document:\n", items, doc
        printf "  pelorinctl sync (median):    %.2f s, %.0f items/s, peak memory %.1f MB\n",
            c, items / c, cm
        printf "  newsboat -x reload (median): %.2f s, %.0f items/s, peak memory %.1f MB\n",
            n, items / n, nm
        printf "  Ratio newsboat time / pelorinctl time: %.2f (goal: at least 5, %s)\n", n / c,
            (n >= 5 * c) ? "met" : "NOT met"
        printf "  Peak memory / document size: %.2f (goal: at most 2, %s); above the %.1f MB " \
            "of a one-item sync: %.2f times the document\n", cm / doc,
            (cm <= 2 * doc) ? "met" : "NOT met", bm, (cm - bm) / doc
    }')
done
echo
echo "Summary (medians of $RUNS runs each):$summary"
