#!/bin/bash
# End-to-end synchronization speed against a private INN on loopback, in one run: the
# companion (pelorinctl sync, with the NNTP plug-in) stores COUNT articles of one group into a
# fresh group database, whole and (a second group database) headers only; the raw reader
# (bench/raw_nntp_reader: ARTICLE or HEAD commands sent ahead in a window, answers thrown away)
# fetches the same articles, its window swept and its best median kept as the server's limit;
# and slrnpull fetches the group into its spool. Prints the median articles per second and peak
# memory of each, and the companion's rate as a fraction of the raw reader's.
#
#   scripts/bench/sync-nntp.sh [BUILD_DIR] [COUNT] [RUNS] [SLRNPULL_RUNS]
#
# BUILD_DIR (default: build) must hold bin/pelorinctl, bin/TransportUsenet.DLL and
# bench/raw_nntp_reader (cmake --build BUILD_DIR --target pelorinctl TransportUsenet
# raw_nntp_reader; benchmarks on). COUNT defaults to 10000 (at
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
RAW="$BUILD/bench/raw_nntp_reader"
WINDOWS=${WINDOWS:-"16 64 256"}

need_program "$CTL" pelorinctl TransportUsenet
need_program "$RAW" raw_nntp_reader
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

# The companion: a fresh device each run, whole articles (FILE companion.txt) or headers only
# (companion-headers.txt). /usr/bin/time gives wall time and peak memory.
: >"$WORK/companion.txt"
: >"$WORK/companion-headers.txt"
for run in $(seq 1 "$RUNS"); do
    for kind in whole headers; do
        device="$WORK/device-$run-$kind"
        mkdir -p "$device"
        flags=()
        [ "$kind" = headers ] && flags=(--headers-only)
        "$CTL" --device "$device" set ArticlesCountLimit "$COUNT"
        # Default settings: INN offers COMPRESS, but a server on loopback is not asked for
        # it (scripts/bench/nntp-compress.sh and nntp-slow-link.sh measure compression).
        "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
            --limit "$COUNT" "${flags[@]}"
        companion_sync "$device" articles
        if [ "$kind" = whole ]; then
            record_run "$WORK/companion.txt" "pelorinctl run $run (whole):       "
        else
            record_run "$WORK/companion-headers.txt" "pelorinctl run $run (headers only):"
        fi
        rm -rf "$device"
    done
done

# The raw reader, each window RUNS times; a run's rate is COUNT over its wall seconds. The raw
# reader is the server's limit only when the server is busy all the time: beside each window's
# rate, the server's share of one CPU during the runs (the machine's busy time from
# /proc/stat less the raw reader's own CPU time, over the wall time) is shown.
busy_ticks() {
    awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 }' /proc/stat
}
raw_best() {
    local verb=$1 best=0 window rate before after
    for window in $WINDOWS; do
        : >"$WORK/raw.txt"
        : >"$WORK/server.txt"
        for _ in $(seq 1 "$RUNS"); do
            before=$(busy_ticks)
            /usr/bin/time -f "%U %S" -o "$WORK/raw-time.txt" "$RAW" "$PLAIN" "$GROUP" "$window" \
                "$verb" >"$WORK/raw-out.txt"
            after=$(busy_ticks)
            awk -v n="$COUNT" '$1 == n { printf "%.0f\n", n / $2 }' "$WORK/raw-out.txt" \
                >>"$WORK/raw.txt"
            read -r user system <"$WORK/raw-time.txt"
            awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" -v u="$user" \
                -v s="$system" '{ printf "%.0f\n", 100 * (ticks / hz - u - s) / $2 }' \
                "$WORK/raw-out.txt" >>"$WORK/server.txt"
        done
        [ "$(wc -l <"$WORK/raw.txt")" -eq "$RUNS" ] || die "the raw reader did not get $COUNT articles"
        rate=$(median <"$WORK/raw.txt")
        echo "raw reader, $verb, window $window (median of $RUNS): $rate articles/s," \
            "server at $(median <"$WORK/server.txt")% of a CPU" >&2
        best=$(awk -v a="$rate" -v b="$best" 'BEGIN { print (a > b) ? a : b }')
    done
    echo "$best"
}
raw_article=$(raw_best ARTICLE)
raw_head=$(raw_best HEAD)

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
head_rate=$(awk '{ print $1 }' "$WORK/companion-headers.txt" | median)
head_memory=$(awk '{ print $2 }' "$WORK/companion-headers.txt" | median)
slrn_rate=$(awk '{ print $1 }' "$WORK/slrnpull.txt" | median)
[ -n "$slrn_rate" ] || slrn_rate=0  # SLRNPULL_RUNS 0: not measured
echo
echo "pelorinctl sync, whole (median of $RUNS):        $ctl_rate articles/s, peak memory $ctl_memory MB"
echo "pelorinctl sync, headers only (median of $RUNS): $head_rate articles/s, peak memory $head_memory MB"
echo "raw reader, ARTICLE (best window):           $raw_article articles/s"
echo "raw reader, HEAD (best window):              $raw_head articles/s"
echo "slrnpull (median of $SLRN_RUNS):                     $slrn_rate articles/s"
awk -v c="$ctl_rate" -v h="$head_rate" -v ra="$raw_article" -v rh="$raw_head" \
    -v s="$slrn_rate" -v m="$ctl_memory" -v hm="$head_memory" 'BEGIN {
    if (s > 0)
        printf "Ratio pelorinctl / slrnpull: %.1f\n", c / s
    printf "Whole articles: pelorinctl at %.0f%% of the raw reader (goal 75%%: %s)\n",
        100 * c / ra, (c >= 0.75 * ra) ? "met" : "NOT met"
    printf "Headers only:   pelorinctl at %.0f%% of the raw HEAD reader (goal 75%%: %s)\n",
        100 * h / rh, (h >= 0.75 * rh) ? "met" : "NOT met"
    printf "Peak memory under 64 MB: %s\n", (m < 64 && hm < 64) ? "met" : "NOT met" }'
