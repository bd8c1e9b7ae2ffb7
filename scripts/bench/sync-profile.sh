#!/bin/bash
# Where a synchronization's time goes: the companion (pelorinctl sync) stores COUNT articles of
# a group from a private INN on loopback (nntp, uncompressed, whole articles) or the COUNT items
# of a feed from a loopback web server (feed) into a fresh database, RUNS times under
# `perf record` with call stacks. Every sample is charged to the innermost of this program's
# own functions on its stack, kernel time included (a file write is charged to the engine that
# asked for it, a socket read to the reply reader), and the samples are summed by component:
# reading and parsing replies, the MIME walk, conversions, the engine's record, index and blob
# writes, the group database's checks, the driver. Prints CPU milliseconds per run and shares.
#
#   scripts/bench/sync-profile.sh [BUILD_DIR] [nntp|feed] [COUNT] [RUNS]
#
# BUILD_DIR (default: build) must hold bin/pelorinctl and the plug-in (bin/TransportUsenet.DLL
# or bin/TransportFeed.DLL), built with symbols (RelWithDebInfo); feed needs
# bench/feed_file_server from the current tree's build ($ROOT/build unless FEED_SERVER names
# it), so an older tree can be profiled against the same server. COUNT defaults to 10000
# articles (nntp) or 5000 items (feed), RUNS to 5. Needs perf (linux-perf) and python3, and
# for nntp inn2 (scripts/peers/install-inn.sh); run as root. Everything lives in a temporary
# folder that is removed afterwards.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
KIND=${2:-nntp}
case "$KIND" in
nntp) COUNT=${3:-10000} ;;
feed) COUNT=${3:-5000} ;;
*) die "the kind must be nntp or feed, not $KIND" ;;
esac
RUNS=${4:-5}
CTL="$BUILD/bin/pelorinctl"
FREQUENCY=4000  # samples per CPU second

need_program "$CTL" pelorinctl
need_tool perf linux-perf
need_tool python3 python3
need_time
need_article_count

make_work sync-profile
if [ "$KIND" = nntp ]; then
    need_plugin TransportUsenet.DLL
    start_inn_peer
else
    need_plugin TransportFeed.DLL
    SERVER=${FEED_SERVER:-$ROOT/build/bench/feed_file_server}
    [ -x "$SERVER" ] || die "$SERVER is missing (cmake --build build --target feed_file_server)"
    start_feed_server
fi

# fresh_device DEVICE: an empty device subscribed to the group or feed.
fresh_device() {
    rm -rf "$1"
    mkdir -p "$1"
    if [ "$KIND" = nntp ]; then
        "$CTL" --device "$1" set ArticlesCountLimit "$COUNT"
        "$CTL" --device "$1" set NntpNoCompression 1
        "$CTL" --device "$1" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
            --limit "$COUNT"
    else
        "$CTL" --device "$1" subscribe rss "$URL" Bench --limit "$COUNT"
    fi
}

: >"$WORK/samples.txt"
: >"$WORK/walls.txt"
for run in $(seq 1 "$RUNS"); do
    device="$WORK/device-$run"
    fresh_device "$device"
    companion_sync "$device" articles # unprofiled: the same work, its wall time kept
    echo "$RUN_SECONDS" >>"$WORK/walls.txt"
    fresh_device "$device"
    perf record -q -e cpu-clock -F "$FREQUENCY" --call-graph dwarf,32768 \
        -o "$WORK/perf-$run.data" -- "$CTL" --device "$device" sync >/dev/null 2>&1 ||
        die "pelorinctl sync failed under perf"
    perf script -i "$WORK/perf-$run.data" -F comm,tid,ip,sym,dso 2>/dev/null >>"$WORK/samples.txt"
    echo "run $run: $(tail -1 "$WORK/walls.txt") s unprofiled"
    rm -rf "$device" "$WORK/perf-$run.data"
done

echo
echo "pelorinctl sync, $KIND, $COUNT articles: wall time (median of $RUNS, unprofiled)" \
    "$(median <"$WORK/walls.txt") s"
python3 "$ROOT/scripts/bench/profile_breakdown.py" "$FREQUENCY" "$RUNS" <"$WORK/samples.txt"
