#!/bin/bash
# Fetch speed against a private INN on loopback, in one run: slrnpull and the plug-in fetch
# the same 10,000 whole articles from the same group; prints articles per second of each and
# the ratio.
#
#   scripts/bench/nntp-fetch.sh [BUILD_DIR] [COUNT]
#
# BUILD_DIR (default: build) must hold bench/nntp_fetch_bench and bin/TransportUsenet.DLL
# (cmake --build BUILD_DIR --target nntp_fetch_bench). Needs inn2 (scripts/peers/install-inn.sh),
# slrnpull and openssl; runs as root or as the news user. Everything lives in a temporary
# folder that is removed afterwards; the servers are stopped.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
BENCH="$BUILD/bench/nntp_fetch_bench"

need_program "$BENCH" nntp_fetch_bench
need_tool slrnpull slrnpull

make_work nntp-bench
start_inn_peer

now() { date +%s.%N; }

# Runs a command between two readings of the clock, start and end.
stopwatch() {
    start=$(now)
    "$@" || return
    end=$(now)
}

# slrnpull: whole articles, all of them, into its own spool.
slrnpull_group "$WORK/slrnpull" stopwatch
slrn_rate=$(awk -v n="$COUNT" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / (e - s) }')
echo "slrnpull:            $COUNT articles in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }') s, $slrn_rate articles/s"

# The plug-in (and the transport object with several pipeline windows).
mkdir -p "$WORK/device"
PELORIN_DEVICE="$WORK/device" NNTP_BENCH_KEY="127.0.0.1:$PLAIN" NNTP_BENCH_GROUP="$GROUP" \
    NNTP_BENCH_COUNT="$COUNT" "$BENCH" --benchmark_format=console \
    --benchmark_out="$WORK/bench.json" --benchmark_out_format=json | tee "$WORK/bench.txt"

plugin_rate=$(awk '
    /"name": "BM_PluginFetchWholeArticles.*_median"/ { found = 1 }
    found && /"articles_per_s"/ { gsub(/[^0-9.eE+-]/, "", $2); printf "%.0f", $2; exit }
' "$WORK/bench.json")
[ -n "$plugin_rate" ] || die "no median in the benchmark output"
echo
echo "Plug-in (median):    $plugin_rate articles/s"
echo "slrnpull:            $slrn_rate articles/s"
awk -v p="$plugin_rate" -v s="$slrn_rate" 'BEGIN {
    printf "Ratio plug-in / slrnpull: %.1f (goal: at least 25; plug-in goal: at least 3000/s)\n", p / s }'
