#!/bin/bash
# What kill and watch rules cost a synchronization, against a private INN on loopback, in one
# run: the companion (pelorinctl sync, with the NNTP plug-in) stores COUNT articles of one group
# into a fresh group database with no rules, and again with 100 rules in force for the group
# (contains, is and regular-expression rules on From, Subject and Message-ID, thread rules
# among them; a few match: some articles are hidden, marked read or watched). Both kinds of
# synchronization are measured, headers only and whole articles, the runs of each pair taken
# in turn so that the machine's ups and downs fall on both. Prints the median seconds of each
# and the ratio with rules to without (goal: at most 1.10).
#
#   scripts/bench/sync-rules.sh [BUILD_DIR] [COUNT] [RUNS]
#
# BUILD_DIR (default: build) must hold bin/pelorinctl and bin/TransportUsenet.DLL. COUNT
# defaults to 10000 (at most 32767), RUNS to 7 (at least 5). Needs inn2 (scripts/peers/install-inn.sh); runs as root or as the news user. Everything lives in a temporary folder that
# is removed afterwards.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
COUNT=${2:-10000}
RUNS=${3:-7}
CTL="$BUILD/bin/pelorinctl"

need_program "$CTL" pelorinctl TransportUsenet
need_plugin TransportUsenet.DLL
need_article_count

make_work sync-rules-bench
start_inn_peer

# The 100 rules, as a rules file (action, header, match, scope, expiry, groups, pattern).
rules="$WORK/rules.txt"
{
    for i in $(seq 1 35); do
        printf 'hide\tFrom\tcontains\tarticle\tnever\t*\tAuthor number %d\n' "$i"
    done
    for i in $(seq 1 25); do
        printf 'highlight\tSubject\tcontains\tarticle\tnever\tpelorin.*\tTopic %d\n' "$i"
    done
    for i in $(seq 1 20); do
        printf 'hide\tSubject\tregex\tarticle\tnever\t*\t^Generated article %d$\n' "$((i * 97))"
    done
    for i in $(seq 1 5); do
        printf 'hide\tFrom\tregex\tarticle\tnever\t*\t(spam|offer|deal)[0-9]+@example\\.%d\n' "$i"
    done
    for i in $(seq 1 10); do
        printf 'watch\tMessage-ID\tis\tthread\tnever\t*\t<feed.%d.%s@pelorin.test>\n' \
            "$((i * 13))" "$GROUP"
    done
    for i in $(seq 1 4); do
        printf 'hide\tMessage-ID\tis\tthread\tnever\t*\t<feed.%d.%s@pelorin.test>\n' \
            "$((i * 31))" "$GROUP"
    done
    printf 'read\tSubject\tcontains\tarticle\tnever\t*\tarticle 5\n'
} >"$rules"
[ "$(wc -l <"$rules")" -eq 100 ] || die "the rules file does not hold 100 rules"

for kind in headers whole; do
    : >"$WORK/$kind-none.txt"
    : >"$WORK/$kind-rules.txt"
done
for run in $(seq 1 "$RUNS"); do
    for kind in headers whole; do
        for with in none rules; do
            device="$WORK/device-$run-$kind-$with"
            mkdir -p "$device"
            flags=()
            [ "$kind" = headers ] && flags=(--headers-only)
            "$CTL" --device "$device" set ArticlesCountLimit "$COUNT"
            "$CTL" --device "$device" set NntpNoCompression 1
            # No search index companion in the background, whose work would fall on the
            # next run.
            "$CTL" --device "$device" set NoSearchIndex 1
            "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
                --limit "$COUNT" "${flags[@]}"
            if [ "$with" = rules ]; then
                "$CTL" --device "$device" import --rules "$rules" 2>/dev/null
                [ "$("$CTL" --device "$device" rules --tsv | wc -l)" -eq 100 ] ||
                    die "the rules were not all taken"
            fi
            # Timed to the microsecond: a run takes a fraction of a second here.
            start=$(date +%s%N)
            "$CTL" --device "$device" sync || die "pelorinctl sync failed"
            end=$(date +%s%N)
            stored=$("$CTL" --device "$device" groups --tsv | awk -F'\t' '{ print $3 }')
            [ "$stored" = "$COUNT" ] || die "the companion stored $stored of $COUNT articles"
            seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
            echo "$seconds" >>"$WORK/$kind-$with.txt"
            echo "run $run, $kind, $with: $seconds s"
            if [ "$with" = rules ]; then
                # The rules did their work: unread counts less what they hid.
                unread=$("$CTL" --device "$device" get statNew)
                [ "$unread" -lt "$COUNT" ] || die "the rules hid nothing ($unread unread)"
            fi
            rm -rf "$device"
        done
    done
done

echo
for kind in headers whole; do
    none=$(median <"$WORK/$kind-none.txt")
    with=$(median <"$WORK/$kind-rules.txt")
    awk -v k="$kind" -v a="$none" -v b="$with" -v n="$RUNS" -v c="$COUNT" 'BEGIN {
        label = (k == "headers") ? "headers only" : "whole articles"
        printf "%s, %d articles (median of %d): no rules %.3f s, 100 rules %.3f s\n", label, c, n, a, b
        printf "Ratio with rules / without (%s): %.3f (goal at most 1.10: %s)\n", label, b / a,
            (b <= 1.10 * a) ? "met" : "NOT met" }'
done
