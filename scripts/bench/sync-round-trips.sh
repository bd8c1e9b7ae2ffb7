#!/bin/bash
# Round trips on a slow link, in one run: a device with GROUPS subscribed groups of one private
# INN, of which NEWS_GROUPS have NEW new articles each, is synchronized through a relay of our
# own that delays every byte by half of RTT_MS each way (scripts/bench/link_relay.py), by
#   - the companion as it is (the states of all groups learned in one pipelined step),
#   - the companion asking one group at a time (PELORIN_NNTP_GROUP_BY_GROUP, the walk before),
#   - slrnpull, from a spool that was up to date in the same way,
#   - and the companion once more without delay: the work on the device alone.
# Prints the median wall time of each over RUNS runs, the ratios, and one traced run of each
# walk: the turns of the dialogue (the client sends, then waits) by command, each costing a
# round trip. Both companion devices must end with the same files, byte for byte.
#
#   scripts/bench/sync-round-trips.sh [BUILD_DIR] [RUNS] [GROUPS] [NEWS_GROUPS] [NEW] [RTT_MS]
#
# Defaults: build, 5 runs, 200 groups, 10 with news, 10 new articles each, 100 ms. BUILD_DIR
# must hold bin/pelorinctl and bin/TransportUsenet.DLL. The relay is on 127.0.0.1, which the
# companion does not ask for compression (nor does slrnpull), so the compared dialogues are
# uncompressed alike. Needs inn2 (scripts/peers/install-inn.sh), slrnpull, python3, openssl
# and /usr/bin/time; runs as root or as the news user. Everything lives in a temporary folder
# that is removed afterwards; the servers are stopped.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${2:-5}
GROUPS_N=${3:-200}
NEWS=${4:-10}
NEW=${5:-10}
RTT=${6:-100}
CTL="$BUILD/bin/pelorinctl"

need_program "$CTL" pelorinctl TransportUsenet
need_plugin TransportUsenet.DLL
need_tool slrnpull slrnpull
need_tool python3 python3
need_time
[ "$NEWS" -le "$GROUPS_N" ] || die "NEWS_GROUPS must not exceed GROUPS"

make_work round-trips
COUNT=1
start_inn_peer
names=()
for i in $(seq 1 "$GROUPS_N"); do
    names+=("$(printf 'pelorin.rt.g%03d' "$i")")
done
echo "Creating $GROUPS_N groups with two articles each ..."
bash "$PEER" newgroup "$WORK/inn" "${names[@]}"
for g in "${names[@]}"; do
    bash "$PEER" feed "$WORK/inn" "$g" 2
done
FED=2  # articles fed into each group with news so far

# The relay, its link set by $WORK/link ("ROUND_TRIP_MS RATE") for each new connection.
echo "0 0" >"$WORK/link"
start_link_relay "$WORK/link" "$WORK/trace.txt"
link() { echo "$1 0" >"$WORK/link"; }

# The companion's device, subscribed to every group through the relay and brought up to date.
echo "Subscribing a device and an slrnpull spool to every group ..."
BASE="$WORK/base"
mkdir -p "$BASE"
"$CTL" --device "$BASE" set NoSearchIndex 1
for g in "${names[@]}"; do
    "$CTL" --device "$BASE" subscribe nntp "127.0.0.1:$RELAY_PORT" "$g" --from-start
done
"$CTL" --device "$BASE" sync >/dev/null
SPOOL="$WORK/spool"
mkdir -p "$SPOOL/data" "$SPOOL/news" "$SPOOL/out.going"
{
    echo "default 1000 14 0"
    printf '%s\n' "${names[@]}"
} >"$SPOOL/slrnpull.conf"
slrn_sync() { # spool
    slrnpull -d "$1" -h "127.0.0.1:$RELAY_PORT" --no-post >"$WORK/slrnpull.out" 2>&1 ||
        die "slrnpull failed: $(tail -5 "$WORK/slrnpull.out")"
}
slrn_sync "$SPOOL"

# The groups with news: spread over the list.
news=()
step=$((GROUPS_N / NEWS))
for i in $(seq 0 $((NEWS - 1))); do
    news+=("${names[$((i * step))]}")
done
spool_count() { find "$1/news" -type f -name '[0-9]*' | wc -l; }
database_of() { "$CTL" --device "$1" where | sed -n 's/^database //p'; }
# The group files of two devices, byte for byte, but for the stamp of the counts cached in a
# group's header (bytes 425 to 432 of its .eco file): the time its article list was last
# written, kept only once that time lies a few seconds back.
same_files() {
    local a b f n=0
    a=$(database_of "$1")
    b=$(database_of "$2")
    for f in "$a"/*; do
        case "$(basename "$f")" in search-index*) continue ;; esac
        if cmp -l "$f" "$b/$(basename "$f")" 2>&1 |
            awk -v eco="${f%.eco}" -v f="$f" 'eco == f || $1 < 425 || $1 > 432' | grep -q .; then
            die "$(basename "$f") differs between the walks"
        fi
        n=$((n + 1))
    done
    echo "$n"
}

: >"$WORK/new.txt"
: >"$WORK/old.txt"
: >"$WORK/slrn.txt"
: >"$WORK/local.txt"
for run in $(seq 1 "$RUNS"); do
    for g in "${news[@]}"; do
        FEED_FIRST=$((FED + 1)) bash "$PEER" feed "$WORK/inn" "$g" "$NEW"
    done
    FED=$((FED + NEW))
    rm -rf "$WORK/dev-new" "$WORK/dev-old" "$WORK/dev-local" "$WORK/spool-run"
    cp -a "$BASE" "$WORK/dev-new"
    cp -a "$BASE" "$WORK/dev-old"
    cp -a "$BASE" "$WORK/dev-local"
    cp -a "$SPOOL" "$WORK/spool-run"
    before=$(spool_count "$WORK/spool-run")
    link "$RTT"
    measured "$CTL" --device "$WORK/dev-new" sync >/dev/null || die "pelorinctl sync failed"
    echo "$RUN_SECONDS" >>"$WORK/new.txt"
    measured env PELORIN_NNTP_GROUP_BY_GROUP=1 "$CTL" --device "$WORK/dev-old" sync >/dev/null ||
        die "pelorinctl sync (one group at a time) failed"
    echo "$RUN_SECONDS" >>"$WORK/old.txt"
    measured slrnpull -d "$WORK/spool-run" -h "127.0.0.1:$RELAY_PORT" --no-post \
        >"$WORK/slrnpull.out" 2>&1 || die "slrnpull failed: $(tail -5 "$WORK/slrnpull.out")"
    echo "$RUN_SECONDS" >>"$WORK/slrn.txt"
    link 0
    measured "$CTL" --device "$WORK/dev-local" sync >/dev/null || die "pelorinctl sync failed"
    echo "$RUN_SECONDS" >>"$WORK/local.txt"
    got=$(($(spool_count "$WORK/spool-run") - before))
    [ "$got" -eq $((NEWS * NEW)) ] || die "slrnpull fetched $got of $((NEWS * NEW)) new articles"
    files=$(same_files "$WORK/dev-new" "$WORK/dev-old")
    echo "run $run: companion $(tail -1 "$WORK/new.txt") s, one group at a time" \
        "$(tail -1 "$WORK/old.txt") s, slrnpull $(tail -1 "$WORK/slrn.txt") s," \
        "companion without delay $(tail -1 "$WORK/local.txt") s" \
        "($files group files the same in both walks)"
    # The base device and spool catch up without delay, so that every run has the same news.
    "$CTL" --device "$BASE" sync >/dev/null
    slrn_sync "$SPOOL"
done
new_total=$("$CTL" --device "$WORK/dev-new" groups --tsv | awk -F'\t' '{ s += $3 } END { print s }')
[ "$new_total" -eq $((2 * GROUPS_N + (FED - 2) * NEWS)) ] ||
    die "the companion holds $new_total articles, not $((2 * GROUPS_N + (FED - 2) * NEWS))"

# One traced run of each walk: its turns by the command that opened each.
trace_of() { # label, env...
    local label=$1
    shift
    for g in "${news[@]}"; do
        FEED_FIRST=$((FED + 1)) bash "$PEER" feed "$WORK/inn" "$g" "$NEW"
    done
    FED=$((FED + NEW))
    rm -rf "$WORK/dev-trace"
    cp -a "$BASE" "$WORK/dev-trace"
    : >"$WORK/trace.txt"
    link "$RTT"
    measured env "$@" "$CTL" --device "$WORK/dev-trace" sync >/dev/null
    sleep 0.5  # the relay writes the trace when the connection has closed
    echo "Traced run, $label: $RUN_SECONDS s; turns (each a round trip of $RTT ms) by command:"
    awk -F'\t' -v rtt="$RTT" -v total="$RUN_SECONDS" '
        $0 == "connection" { connections++; next }
        { split($2, w, " "); turns[w[1]]++; commands[w[1]] += $3; n++ }
        END {
            for (c in turns)
                printf "  %-12s %4d turns, %5d commands, %6.2f s of waiting\n", c, turns[c],
                    commands[c], turns[c] * rtt / 1000
            printf "  connections %d (each a TCP handshake, %.2f s, and the greeting)\n",
                connections, connections * rtt / 1000
            printf "  all turns %d: %.2f s of waiting; the rest, %.2f s, is work on the device\n",
                n, (n + connections) * rtt / 1000, total - (n + connections) * rtt / 1000
        }' "$WORK/trace.txt"
    link 0
    "$CTL" --device "$BASE" sync >/dev/null
}
echo
trace_of "states learned in one step" PELORIN_TRACE_RUN=1
trace_of "one group at a time" PELORIN_NNTP_GROUP_BY_GROUP=1

new_s=$(median <"$WORK/new.txt")
old_s=$(median <"$WORK/old.txt")
slrn_s=$(median <"$WORK/slrn.txt")
local_s=$(median <"$WORK/local.txt")
echo
echo "$GROUPS_N groups, $NEWS with $NEW new articles each, round trip $RTT ms (medians of $RUNS):"
echo "  pelorinctl sync:                       $new_s s"
echo "  pelorinctl sync, one group at a time:  $old_s s"
echo "  slrnpull:                              $slrn_s s"
echo "  pelorinctl sync without delay:         $local_s s (the work on the device)"
awk -v n="$new_s" -v o="$old_s" -v s="$slrn_s" 'BEGIN {
    printf "Ratios: one group at a time / pelorinctl %.1f, slrnpull / pelorinctl %.1f\n", o / n, s / n
    printf "Goal at most 3 s: %s\n", (n <= 3) ? "met" : "NOT met" }'
