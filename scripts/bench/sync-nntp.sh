#!/bin/bash
# End-to-end synchronization speed against a private INN on loopback, in one run: the
# companion (pelorinctl sync, with the NNTP plug-in) stores COUNT articles of one group into a
# fresh group database, and slrnpull fetches the same group into its spool. Prints the median
# articles per second and peak memory of each side and the ratio.
#
#   scripts/bench/sync-nntp.sh [BUILD_DIR] [COUNT] [RUNS] [SLRNPULL_RUNS]
#
# BUILD_DIR (default: build) must hold bin/pelorinctl and bin/TransportUsenet.DLL
# (cmake --build BUILD_DIR --target pelorinctl TransportUsenet). COUNT defaults to 10000 (at
# most 32767, the article limit's range), RUNS of the companion to 5, SLRNPULL_RUNS to 1
# (slrnpull needs about 90 s for 10,000 articles here). The fetch limit (ArticlesCountLimit)
# and the group's article limit are raised to COUNT; the timer period stays at its default.
# Needs inn2 (scripts/peers/install-inn.sh), slrnpull, openssl and /usr/bin/time; runs as root
# or as the news user. Everything lives in a temporary folder that is removed afterwards.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
RUNS=${3:-5}
SLRN_RUNS=${4:-1}
CTL="$BUILD/bin/pelorinctl"

need_program "$CTL" pelorinctl TransportUsenet
need_plugin TransportUsenet.DLL
need_tool slrnpull slrnpull
need_time
need_article_count

# One measured run into FILE: articles per second, peak MB and seconds; shown under LABEL.
record_run() {
    awk -v n="$COUNT" -v s="$RUN_SECONDS" -v k="$RUN_KILOBYTES" \
        'BEGIN { printf "%.0f %.1f %.2f\n", n / s, k / 1024, s }' >>"$1"
    echo "$2 $(tail -1 "$1" | awk '{ printf "%s articles/s, %s MB peak, %s s", $1, $2, $3 }')"
}

make_work sync-bench
start_inn_peer

# The companion: a fresh device each run. /usr/bin/time gives wall time and peak memory.
: >"$WORK/companion.txt"
for run in $(seq 1 "$RUNS"); do
    device="$WORK/device-$run"
    mkdir -p "$device"
    "$CTL" --device "$device" set ArticlesCountLimit "$COUNT"
    "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
        --limit "$COUNT"
    companion_sync "$device" articles
    record_run "$WORK/companion.txt" "pelorinctl run $run:"
    rm -rf "$device"
done

# slrnpull: whole articles, all of them, into a fresh spool each run.
: >"$WORK/slrnpull.txt"
for run in $(seq 1 "$SLRN_RUNS"); do
    spool="$WORK/slrnpull-$run"
    slrnpull_group "$spool" measured
    record_run "$WORK/slrnpull.txt" "slrnpull run $run:  "
    rm -rf "$spool"
done

ctl_rate=$(awk '{ print $1 }' "$WORK/companion.txt" | median)
ctl_memory=$(awk '{ print $2 }' "$WORK/companion.txt" | median)
slrn_rate=$(awk '{ print $1 }' "$WORK/slrnpull.txt" | median)
echo
echo "pelorinctl sync (median of $RUNS): $ctl_rate articles/s, peak memory $ctl_memory MB"
echo "slrnpull (median of $SLRN_RUNS):        $slrn_rate articles/s"
awk -v c="$ctl_rate" -v s="$slrn_rate" -v m="$ctl_memory" 'BEGIN {
    printf "Ratio pelorinctl / slrnpull: %.1f\n", c / s
    printf "Goals: at least 2000 articles/s (%s), peak memory under 64 MB (%s)\n",
        (c >= 2000) ? "met" : "NOT met", (m < 64) ? "met" : "NOT met" }'
