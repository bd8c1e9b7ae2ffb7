#!/bin/bash
# NNTP compression (COMPRESS DEFLATE) against a private INN on loopback, in one run: the NNTP
# transport fetches the same group of COUNT text articles whole over a compressed and over a
# plain connection, repetitions of the two interleaved. Prints the median bytes read from the
# socket and articles per second of each, and the ratios compressed / plain.
#
# On loopback INN's own compression of every answer costs more time than the whole plain
# transfer, so the same articles are also fetched from a replay server that sends answers
# deflated beforehand: the ratio there is the client's own cost.
#
#   scripts/bench/nntp-compress.sh [BUILD_DIR] [COUNT] [RUNS]
#
# BUILD_DIR (default: build) must hold bench/nntp_fetch_bench (cmake --build BUILD_DIR --target
# nntp_fetch_bench). COUNT defaults to 10000, RUNS (repetitions of each side) to 7. The article
# bodies are text: 30 lines each from the Debian changelogs of this machine (about 23 MB on
# the development machine; the copyright files, then the licences, when there are none), each
# line used once as long as the text lasts. Needs inn2 (scripts/peers/install-inn.sh) and
# openssl; runs as root or as the news user. Everything lives in a temporary folder that is
# removed afterwards; the servers are stopped.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
RUNS=${3:-7}
BENCH="$BUILD/bench/nntp_fetch_bench"

need_program "$BENCH" nntp_fetch_bench
need_article_count

make_work nntp-compress
TEXT="$WORK/text.txt"
# Plain text, valid UTF-8 or not: the server takes the bytes as they are.
{ zcat /usr/share/doc/*/changelog.Debian.gz 2>/dev/null || true; } >"$TEXT"
if [ "$(wc -c <"$TEXT")" -lt 1000000 ]; then
    { cat /usr/share/doc/*/copyright /usr/share/common-licenses/* 2>/dev/null || true; } >>"$TEXT"
fi
[ -s "$TEXT" ] || die "no text found for the article bodies"
chmod 644 "$TEXT"
start_inn_peer

mkdir -p "$WORK/device"
PELORIN_DEVICE="$WORK/device" NNTP_BENCH_KEY="127.0.0.1:$PLAIN" NNTP_BENCH_GROUP="$GROUP" \
    NNTP_BENCH_COUNT="$COUNT" "$BENCH" \
    --benchmark_filter='BM_TransportFetchCompression|BM_ClientCompressionCost' \
    --benchmark_repetitions="$RUNS" --benchmark_enable_random_interleaving=true \
    --benchmark_format=console --benchmark_out="$WORK/bench.json" \
    --benchmark_out_format=json | tee "$WORK/bench.txt"

# median BENCHMARK COUNTER ARG: the median of one counter of BENCHMARK/compressed:ARG.
median_of() {
    awk -v name="$1/compressed:$3" -v counter="\"$2\"" '
        index($0, "\"name\": \"" name "/") && index($0, "_median\"") { found = 1 }
        found && index($0, counter ":") { gsub(/[^0-9.eE+-]/, "", $2); printf "%.0f", $2; exit }
    ' "$WORK/bench.json"
}

# report TITLE BENCHMARK: the medians of both sides and their ratios.
report() {
    local plain_rate plain_bytes packed_rate packed_bytes
    plain_rate=$(median_of "$2" articles_per_s 0)
    plain_bytes=$(median_of "$2" socket_bytes 0)
    packed_rate=$(median_of "$2" articles_per_s 1)
    packed_bytes=$(median_of "$2" socket_bytes 1)
    [ -n "$plain_rate" ] && [ -n "$packed_rate" ] && [ -n "$plain_bytes" ] &&
        [ -n "$packed_bytes" ] || die "no medians of $2 in the benchmark output"
    echo
    echo "$1 ($COUNT text articles, median of $RUNS runs each):"
    echo "  plain:      $plain_bytes bytes from the socket, $plain_rate articles/s"
    echo "  compressed: $packed_bytes bytes from the socket, $packed_rate articles/s"
    awk -v pb="$plain_bytes" -v cb="$packed_bytes" -v pr="$plain_rate" -v cr="$packed_rate" '
    BEGIN {
        bytes = cb / pb
        rate = cr / pr
        printf "  compressed / plain: bytes %.1f%% (goal: at most 40%%, %s), rate %.1f%% (goal: at least 80%%, %s)\n",
            100 * bytes, (bytes <= 0.40) ? "met" : "NOT met", 100 * rate, (rate >= 0.80) ? "met" : "NOT met"
    }'
}

report "Against INN" BM_TransportFetchCompression
report "The client alone (replay server, answers deflated beforehand)" BM_ClientCompressionCost
