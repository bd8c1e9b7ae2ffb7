#!/bin/sh
# Runs every fuzz target of a fuzz build for a number of seconds each.
#   scripts/fuzz.sh BUILD_DIR SECONDS
# With 0 seconds each target only runs its seed corpus once (a repeatable regression check).
# Seeds come from fuzz/corpus/<target>/ when present; findings stop the run with a failure.
# Every input runs under a memory limit (FUZZ_MEMORY_MB, 1024 by default: a single allocation
# or the whole process past it is a finding, such as text that grows without bound) and a time
# limit per input (FUZZ_INPUT_SECONDS, 60).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)  # the targets run from their own folders
SECONDS_EACH=${2:-10}
MEMORY_MB=${FUZZ_MEMORY_MB:-1024}
INPUT_SECONDS=${FUZZ_INPUT_SECONDS:-60}
found=0
for f in "$BUILD"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    work=$(mktemp -d)
    seeds="$ROOT/fuzz/corpus/$name"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
    if [ "$SECONDS_EACH" -eq 0 ]; then
        echo "running $name over its seeds"
        limit="-runs=0"
    else
        echo "fuzzing $name for ${SECONDS_EACH}s"
        limit="-max_total_time=$SECONDS_EACH"
    fi
    (cd "$work" && "$f" "$limit" -max_len=65536 -print_final_stats=0 \
        -rss_limit_mb="$MEMORY_MB" -malloc_limit_mb="$MEMORY_MB" -timeout="$INPUT_SECONDS" \
        "$work" >"$work.log" 2>&1) || { found=1; tail -40 "$work.log"; }
    grep -E '^Done|#[0-9]+.*DONE' "$work.log" | tail -1 || true
    rm -rf "$work" "$work.log"
done
exit $found
