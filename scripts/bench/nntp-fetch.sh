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

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
GROUP=pelorin.bench
PEER="$ROOT/scripts/peers/inn-peer.sh"
BENCH="$BUILD/bench/nntp_fetch_bench"

die() {
    echo "nntp-fetch.sh: $*" >&2
    exit 1
}
[ -x "$BENCH" ] || die "$BENCH is missing (cmake --build $BUILD --target nntp_fetch_bench)"
command -v slrnpull >/dev/null || die "slrnpull is missing (apt-get install slrnpull)"

# Five free loopback ports for the peer (innd and four readers).
free_ports() {
    local ports="" p
    while [ "$(wc -w <<<"$ports")" -lt 5 ]; do
        p=$((20000 + RANDOM % 40000))
        case " $ports " in *" $p "*) continue ;; esac
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            ports="$ports $p"
        fi
    done
    echo $ports
}

WORK=$(mktemp -d /tmp/pelorin-nntp-bench-XXXXXX)
chmod 755 "$WORK"
cleanup() {
    bash "$PEER" stop "$WORK/inn" >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

read -r INND PLAIN TLS WRONG AUTH <<<"$(free_ports)"
echo "Starting INN and feeding $COUNT articles into $GROUP ..."
bash "$PEER" start "$WORK/inn" "$INND" "$PLAIN" "$TLS" "$WRONG" "$AUTH" >/dev/null
bash "$PEER" newgroup "$WORK/inn" "$GROUP"
bash "$PEER" feed "$WORK/inn" "$GROUP" "$COUNT"

now() { date +%s.%N; }

# slrnpull: whole articles, all of them, into its own spool.
SLRN="$WORK/slrnpull"
mkdir -p "$SLRN/data" "$SLRN/news" "$SLRN/out.going"
printf 'default %d 14 0\n%s\n' "$COUNT" "$GROUP" >"$SLRN/slrnpull.conf"
start=$(now)
slrnpull -d "$SLRN" -h "127.0.0.1:$PLAIN" --no-post >"$WORK/slrnpull.out" 2>&1 ||
    die "slrnpull failed: $(tail -5 "$WORK/slrnpull.out")"
end=$(now)
slrn_count=$(find "$SLRN/news/${GROUP//.//}" -type f -name '[0-9]*' | wc -l)
[ "$slrn_count" -eq "$COUNT" ] || die "slrnpull fetched $slrn_count of $COUNT articles"
slrn_rate=$(awk -v n="$slrn_count" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / (e - s) }')
echo "slrnpull:            $slrn_count articles in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }') s, $slrn_rate articles/s"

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
