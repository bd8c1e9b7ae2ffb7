#!/bin/bash
# Header-only synchronization against a private INN on loopback, in one run, uncompressed
# (NntpNoCompression 1: the figures do not depend on the compression default):
#   - the companion with the overview (the default: LIST OVERVIEW.FMT, OVER ranges sent ahead,
#     HEAD only for what the overview cannot vouch for),
#   - the companion by HEAD alone (NntpNoOverview 1, the header-only sync as it was),
#   - the raw reader with OVER ranges sent ahead (bench/raw_nntp_reader ... OVER: the lines
#     read and thrown away) and with HEAD sent ahead, each the best median of its windows.
# Prints the medians (articles per second) and the ratios: the overview path against the
# HEAD path (goal 3) and against the raw OVER reader (goal 60%).
#
#   scripts/bench/sync-over.sh [BUILD_DIR] [COUNT] [RUNS]
#
# BUILD_DIR (default: build) must hold bin/pelorinctl, bin/TransportUsenet.DLL and
# bench/raw_nntp_reader (cmake --build BUILD_DIR --target pelorinctl TransportUsenet
# raw_nntp_reader; benchmarks on). COUNT defaults to 100000, RUNS to 5. The group is
# subscribed without an article limit and the fetch limit is raised to COUNT. Needs inn2
# (scripts/peers/install-inn.sh) and /usr/bin/time; runs as root or as the news user.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-100000}
RUNS=${3:-5}
CTL="$BUILD/bin/pelorinctl"
RAW="$BUILD/bench/raw_nntp_reader"

need_program "$CTL" pelorinctl TransportUsenet
need_program "$RAW" raw_nntp_reader
need_plugin TransportUsenet.DLL
need_time

make_work sync-over
start_inn_peer

# One companion run: a fresh device, headers only, uncompressed; NO_OVERVIEW 1 reads by HEAD.
companion_run() {
    local no_overview=$1 device="$WORK/device"
    rm -rf "$device"
    mkdir -p "$device"
    "$CTL" --device "$device" set ArticlesCountLimit "$COUNT"
    "$CTL" --device "$device" set NntpNoCompression 1
    "$CTL" --device "$device" set NntpNoOverview "$no_overview"
    "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
        --limit 0 --headers-only
    companion_sync "$device" "headers"
    awk -v n="$COUNT" -v s="$RUN_SECONDS" 'BEGIN { printf "%.0f\n", n / s }'
}

: >"$WORK/over.txt"
: >"$WORK/head.txt"
for run in $(seq 1 "$RUNS"); do
    for way in over head; do
        rate=$(companion_run "$([ "$way" = head ] && echo 1 || echo 0)")
        echo "$rate" >>"$WORK/$way.txt"
        echo "pelorinctl run $run ($way): $rate articles/s" >&2
    done
done

raw_best() {
    local verb=$1 windows=$2 best=0 window rate
    for window in $windows; do
        : >"$WORK/raw.txt"
        for _ in $(seq 1 "$RUNS"); do
            "$RAW" "$PLAIN" "$GROUP" "$window" "$verb" |
                awk -v n="$COUNT" '$1 == n { printf "%.0f\n", n / $2 }' >>"$WORK/raw.txt"
        done
        [ "$(wc -l <"$WORK/raw.txt")" -eq "$RUNS" ] || die "the raw reader did not get $COUNT articles"
        rate=$(median <"$WORK/raw.txt")
        echo "raw reader, $verb, window $window (median of $RUNS): $rate articles/s" >&2
        best=$(awk -v a="$rate" -v b="$best" 'BEGIN { print (a > b) ? a : b }')
    done
    echo "$best"
}
raw_over=$(raw_best OVER "1 2 4")
raw_head=$(raw_best HEAD "16 64 256")

over=$(median <"$WORK/over.txt")
head=$(median <"$WORK/head.txt")
echo
echo "pelorinctl, headers only, with the overview (median of $RUNS): $over articles/s"
echo "pelorinctl, headers only, HEAD alone (median of $RUNS):        $head articles/s"
echo "raw reader, OVER ranges (best window):                    $raw_over articles/s"
echo "raw reader, HEAD (best window):                           $raw_head articles/s"
awk -v o="$over" -v h="$head" -v ro="$raw_over" -v rh="$raw_head" 'BEGIN {
    printf "Overview path / HEAD path: %.2f (goal 3: %s)\n", o / h, (o >= 3 * h) ? "met" : "NOT met"
    printf "Overview path / raw OVER reader: %.0f%% (goal 60%%: %s)\n", 100 * o / ro,
        (o >= 0.6 * ro) ? "met" : "NOT met"
    printf "HEAD path / raw HEAD reader: %.0f%%\n", 100 * h / rh
    printf "Raw OVER reader / raw HEAD reader: %.1f\n", ro / rh }'
