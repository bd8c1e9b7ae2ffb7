#!/bin/bash
# How the cost of a group grows with its size, in one run: storing 10,000, 50,000 and 100,000
# articles into a fresh group database (as a synchronization stores them), opening the group
# and walking every article through the thread iterator (as the thread tree does), counting
# with a stale cache (the article list read; "Count" repeats the count of one group, so a small
# group's list stays in the processor's caches, "Count-cold" starts each count with cold caches,
# as counting the groups of the list one after the other does) and packing a group whose tenth
# is deleted. Prints the median of each step for each size and the growth factor from 10,000 to
# 100,000 articles, against the goal of growing at most like n log n (a factor of 12 or less).
#
#   scripts/bench/big-groups.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) must hold bench/groupdb_bench (benchmarks on). The groups live in a
# temporary device that the benchmark removes; about 400 MB of disk are used meanwhile.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BENCH="$BUILD/bench/groupdb_bench"
[ -x "$BENCH" ] || {
    echo "big-groups.sh: $BENCH is missing (cmake --build BUILD --target groupdb_bench)" >&2
    exit 1
}
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT

"$BENCH" --benchmark_filter='^BM_(Store|OpenAndWalk|Count|Pack)/(10000|50000|100000)(/0|/2)?/' \
    --benchmark_format=console 2>/dev/null | tee "$OUT" | grep '_median' || true

# "BM_Pack/100000/repeats:5/real_time_median   1234 ms ..." -> step, size, milliseconds.
awk '
    /_median/ {
        split($1, part, "/")
        step = substr(part[1], 4); size = part[2]; ms = $2
        if (step == "Count" && part[3] == "1") next  # the cached count is not a step here
        if (step == "Count" && part[3] == "2") step = "Count-cold"
        if ($3 == "s") ms *= 1000; else if ($3 == "us") ms /= 1000
        time[step, size] = ms; steps[step] = 1
    }
    END {
        printf "\n%-12s %12s %12s %12s %8s\n", "step (ms)", "10,000", "50,000", "100,000", "growth"
        verdict = "met"
        for (step in steps) {
            growth = time[step, 100000] / time[step, 10000]
            printf "%-12s %12.1f %12.1f %12.1f %8.1f\n", step, time[step, 10000],
                time[step, 50000], time[step, 100000], growth
            if (growth > 12) verdict = "NOT met"
        }
        printf "Goal: every step grows at most 12 times from 10,000 to 100,000 articles: %s\n",
            verdict
    }' "$OUT"
