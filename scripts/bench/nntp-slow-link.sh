#!/bin/bash
# Compression where it pays, in one run against a private INN:
#   - on a link of RATE bytes per second each way (a relay of our own on loopback,
#     scripts/bench/link_relay.py), the companion synchronizes COUNT text articles compressed
#     and uncompressed. The relay listens on 127.0.0.1, which the companion's address rule
#     takes for a local server and does not compress by default, so the compressed side is
#     forced with NntpAlwaysCompress and the plain side with NntpNoCompression;
#   - on loopback itself, the companion's default synchronization (the rule leaves it
#     uncompressed) against the raw pipelined ARTICLE reader (bench/raw_nntp_reader, best
#     window), the server's limit.
# Prints the medians of RUNS runs of each and the ratios.
#
#   scripts/bench/nntp-slow-link.sh [BUILD_DIR] [COUNT] [RUNS] [RATE] [LOOPBACK_COUNT]
#
# Defaults: build, 2000 articles on the slow link, 5 runs, 1000000 bytes/s, 10000 articles on
# loopback. BUILD_DIR must hold bin/pelorinctl, bin/TransportUsenet.DLL and
# bench/raw_nntp_reader (cmake --build BUILD_DIR --target pelorinctl TransportUsenet
# raw_nntp_reader). The article bodies are text, 30 lines each from the Debian changelogs of
# this machine, as in nntp-compress.sh. Needs inn2 (scripts/peers/install-inn.sh), python3,
# openssl and /usr/bin/time; runs as root or as the news user.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SLOW_COUNT=${2:-2000}
RUNS=${3:-5}
RATE=${4:-1000000}
COUNT=${5:-10000}
CTL="$BUILD/bin/pelorinctl"
RAW="$BUILD/bench/raw_nntp_reader"
WINDOWS=${WINDOWS:-"16 64 256"}

need_program "$CTL" pelorinctl TransportUsenet
need_program "$RAW" raw_nntp_reader
need_plugin TransportUsenet.DLL
need_tool python3 python3
need_time
need_article_count
[ "$SLOW_COUNT" -ge 1 ] && [ "$SLOW_COUNT" -le "$COUNT" ] || die "COUNT must lie in 1 .. $COUNT"

make_work slow-link
TEXT="$WORK/text.txt"
{ zcat /usr/share/doc/*/changelog.Debian.gz 2>/dev/null || true; } >"$TEXT"
if [ "$(wc -c <"$TEXT")" -lt 1000000 ]; then
    { cat /usr/share/doc/*/copyright /usr/share/common-licenses/* 2>/dev/null || true; } >>"$TEXT"
fi
[ -s "$TEXT" ] || die "no text found for the article bodies"
chmod 644 "$TEXT"
start_inn_peer

echo "0 $RATE" >"$WORK/link"
start_link_relay "$WORK/link"

# sync_once PORT N SETTING...: a fresh device, N articles of the group through PORT, with the
# settings given as NAME=VALUE; leaves RUN_SECONDS.
sync_once() {
    local port=$1 n=$2 device="$WORK/device" stored
    shift 2
    rm -rf "$device"
    mkdir -p "$device"
    "$CTL" --device "$device" set ArticlesCountLimit "$n"
    "$CTL" --device "$device" set NoSearchIndex 1
    local s
    for s in "$@"; do
        "$CTL" --device "$device" set "${s%%=*}" "${s#*=}"
    done
    "$CTL" --device "$device" subscribe nntp "127.0.0.1:$port" "$GROUP" --from-start --limit "$n"
    measured "$CTL" --device "$device" sync || die "pelorinctl sync failed"
    stored=$("$CTL" --device "$device" groups --tsv | awk -F'\t' '{ print $3 }')
    [ "$stored" = "$n" ] || die "the companion stored $stored of $n articles"
}

: >"$WORK/slow-compressed.txt"
: >"$WORK/slow-plain.txt"
: >"$WORK/loop-default.txt"
for run in $(seq 1 "$RUNS"); do
    sync_once "$RELAY_PORT" "$SLOW_COUNT" NntpAlwaysCompress=1
    echo "$RUN_SECONDS" >>"$WORK/slow-compressed.txt"
    sync_once "$RELAY_PORT" "$SLOW_COUNT" NntpNoCompression=1
    echo "$RUN_SECONDS" >>"$WORK/slow-plain.txt"
    sync_once "$PLAIN" "$COUNT"
    echo "$RUN_SECONDS" >>"$WORK/loop-default.txt"
    echo "run $run: $RATE bytes/s compressed $(tail -1 "$WORK/slow-compressed.txt") s," \
        "plain $(tail -1 "$WORK/slow-plain.txt") s; loopback default" \
        "$(tail -1 "$WORK/loop-default.txt") s"
done

# The raw reader on loopback, each window RUNS times; its best median is the server's limit.
raw_best=0
for window in $WINDOWS; do
    : >"$WORK/raw.txt"
    for _ in $(seq 1 "$RUNS"); do
        "$RAW" "$PLAIN" "$GROUP" "$window" ARTICLE >"$WORK/raw-out.txt"
        awk -v n="$COUNT" '$1 == n { printf "%.0f\n", n / $2 }' "$WORK/raw-out.txt" >>"$WORK/raw.txt"
    done
    [ "$(wc -l <"$WORK/raw.txt")" -eq "$RUNS" ] || die "the raw reader did not get $COUNT articles"
    rate=$(median <"$WORK/raw.txt")
    echo "raw reader, window $window (median of $RUNS): $rate articles/s"
    raw_best=$(awk -v a="$rate" -v b="$raw_best" 'BEGIN { print (a > b) ? a : b }')
done

compressed=$(median <"$WORK/slow-compressed.txt")
plain=$(median <"$WORK/slow-plain.txt")
loop=$(median <"$WORK/loop-default.txt")
echo
echo "On a link of $RATE bytes/s, $SLOW_COUNT text articles (medians of $RUNS):"
echo "  compressed (NntpAlwaysCompress): $compressed s"
echo "  plain (NntpNoCompression):       $plain s"
echo "On loopback, $COUNT text articles (medians of $RUNS):"
echo "  companion, default settings:     $loop s"
echo "  raw ARTICLE reader, best window: $raw_best articles/s"
awk -v c="$compressed" -v p="$plain" -v l="$loop" -v n="$COUNT" -v r="$raw_best" 'BEGIN {
    printf "Slow link: plain / compressed %.1f (goal at least 3: %s)\n", p / c, (p >= 3 * c) ? "met" : "NOT met"
    printf "Loopback: default companion %.0f articles/s = %.0f%% of the raw reader (goal at least 75%%: %s)\n",
        n / l, 100 * n / l / r, (n / l >= 0.75 * r) ? "met" : "NOT met" }'
