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

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
RUNS=${3:-5}
SLRN_RUNS=${4:-1}
GROUP=pelorin.bench
PEER="$ROOT/scripts/peers/inn-peer.sh"
CTL="$BUILD/bin/pelorinctl"

die() {
    echo "sync-nntp.sh: $*" >&2
    exit 1
}
[ -x "$CTL" ] || die "$CTL is missing (cmake --build $BUILD --target pelorinctl TransportUsenet)"
[ -f "$BUILD/bin/TransportUsenet.DLL" ] || die "$BUILD/bin/TransportUsenet.DLL is missing"
command -v slrnpull >/dev/null || die "slrnpull is missing (apt-get install slrnpull)"
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (apt-get install time)"
[ "$COUNT" -ge 1 ] && [ "$COUNT" -le 32767 ] || die "COUNT must lie in 1 .. 32767"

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

# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

WORK=$(mktemp -d /tmp/pelorin-sync-bench-XXXXXX)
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

# The companion: a fresh device each run. /usr/bin/time gives wall time and peak memory.
: >"$WORK/companion.txt"
for run in $(seq 1 "$RUNS"); do
    device="$WORK/device-$run"
    mkdir -p "$device"
    "$CTL" --device "$device" set ArticlesCountLimit "$COUNT"
    "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
        --limit "$COUNT"
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$CTL" --device "$device" sync ||
        die "pelorinctl sync failed"
    stored=$("$CTL" --device "$device" groups --tsv | awk -F'\t' '{ print $3 }')
    [ "$stored" = "$COUNT" ] || die "the companion stored $stored of $COUNT articles"
    read -r seconds kilobytes <"$WORK/time.txt"
    awk -v n="$COUNT" -v s="$seconds" -v k="$kilobytes" \
        'BEGIN { printf "%.0f %.1f %.2f\n", n / s, k / 1024, s }' >>"$WORK/companion.txt"
    echo "pelorinctl run $run: $(tail -1 "$WORK/companion.txt" | awk '{ printf "%s articles/s, %s MB peak, %s s", $1, $2, $3 }')"
    rm -rf "$device"
done

# slrnpull: whole articles, all of them, into a fresh spool each run.
: >"$WORK/slrnpull.txt"
for run in $(seq 1 "$SLRN_RUNS"); do
    spool="$WORK/slrnpull-$run"
    mkdir -p "$spool/data" "$spool/news" "$spool/out.going"
    printf 'default %d 14 0\n%s\n' "$COUNT" "$GROUP" >"$spool/slrnpull.conf"
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" \
        slrnpull -d "$spool" -h "127.0.0.1:$PLAIN" --no-post >"$WORK/slrnpull.out" 2>&1 ||
        die "slrnpull failed: $(tail -5 "$WORK/slrnpull.out")"
    fetched=$(find "$spool/news/${GROUP//.//}" -type f -name '[0-9]*' | wc -l)
    [ "$fetched" -eq "$COUNT" ] || die "slrnpull fetched $fetched of $COUNT articles"
    read -r seconds kilobytes <"$WORK/time.txt"
    awk -v n="$COUNT" -v s="$seconds" -v k="$kilobytes" \
        'BEGIN { printf "%.0f %.1f %.2f\n", n / s, k / 1024, s }' >>"$WORK/slrnpull.txt"
    echo "slrnpull run $run:   $(tail -1 "$WORK/slrnpull.txt" | awk '{ printf "%s articles/s, %s MB peak, %s s", $1, $2, $3 }')"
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
