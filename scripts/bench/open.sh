#!/bin/bash
# Opening a group in the window, against slrn opening the same articles from a local spool, in
# one run, for each size of SIZES:
#   - a private INN on loopback gets COUNT articles; the companion synchronizes them into a
#     fresh device and slrnpull fetches them, whole, into a fresh spool;
#   - the window (window_bench open, on Xvfb when it is installed, else on the offscreen
#     platform) is tapped on the group's row in its group list, and the time until the viewer
#     has painted the group's first article is taken from the window's own paint event, with
#     the window's real timings (TaskTimeout 200 ms), RUNS times;
#   - slrn (--spool) runs in a tmux pane of 80x24 on that spool; with its group list drawn,
#     the Return key is sent to it, and the pane is read back (tmux capture-pane, every 2 ms or
#     so) until the article list shows the group's articles, RUNS times. That is slrn's open:
#     from the key to its article list drawn (the time to read the pane back is included);
#   - prints the medians, their ratio, and the goal (at most 100 ms for 10,000 articles,
#     200 ms for 100,000).
#
#   scripts/bench/open.sh [BUILD_DIR] [RUNS] [SIZES]
#
# BUILD_DIR (default: build) must hold bin/window_bench, bin/pelorinctl and the transports.
# RUNS defaults to 5, SIZES to "10000 100000". Needs inn2 (scripts/peers/install-inn.sh),
# slrn, slrnpull and tmux (apt-get install slrn slrnpull tmux), optionally xvfb; runs as root or
# as the news user. slrnpull fetches about a hundred articles a second from INN: 100,000
# articles take a quarter of an hour.
set -euo pipefail

# shellcheck source=scripts/bench/common.sh
. "$(dirname "$0")/common.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${2:-5}
SIZES=${3:-"10000 100000"}
BENCH="$BUILD/bin/window_bench"
CTL="$BUILD/bin/pelorinctl"

need_program "$BENCH" window_bench
need_program "$CTL" pelorinctl
need_plugin TransportUsenet.DLL
need_tool slrn slrn
need_tool slrnpull slrnpull
need_tool tmux tmux

now_ms() { date +%s%3N; }
now_us() { date +%s%6N; }

# The window's platform: a real X server when there is one to start.
start_display() {
    if command -v Xvfb >/dev/null; then
        Xvfb -displayfd 3 -screen 0 480x640x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
        BACKGROUND_PIDS="$BACKGROUND_PIDS $!"
        for _ in $(seq 1 100); do
            [ -s "$WORK/display" ] && break
            sleep 0.05
        done
        export DISPLAY=":$(cat "$WORK/display")" QT_QPA_PLATFORM=xcb
        PLATFORM="Xvfb 480x640"
    else
        export QT_QPA_PLATFORM=offscreen
        PLATFORM="offscreen"
    fi
}

# slrn on SPOOL in a tmux pane; prints one line per run with the milliseconds from the Return
# key on the group to the article list drawn.
slrn_open_runs() {
    local spool=$1 home=$WORK/slrn-home socket=pelorin-open-$$ run t0 t1 i
    mkdir -p "$home"
    cat >"$home/.slrnrc" <<EOF
set spool_inn_root "$spool"
set spool_root "$spool/news"
set spool_nov_root "$spool/news"
set read_active 1
set use_slrnpull 1
set query_read_group_cutoff 0
set hostname "pelorin.test"
set username "bench"
EOF
    printf '%s:\n' "$GROUP" >"$home/.jnewsrc"
    local pane="tmux -L $socket"
    $pane new-session -d -s slrn -x 80 -y 24 \
        "env HOME=$home TERM=xterm slrn --spool -n -f $home/.jnewsrc -i $home/.slrnrc 2>$WORK/slrn.err"
    # Waits until the pane shows PATTERN (a fixed string), at most 60 s.
    pane_shows() {
        for i in $(seq 1 30000); do
            if $pane capture-pane -p -t slrn 2>/dev/null | grep -qF "$1"; then
                return 0
            fi
        done
        return 1
    }
    pane_shows "$GROUP" || die "slrn did not show its group list: $(cat "$WORK/slrn.err")"
    for run in $(seq 1 "$RUNS"); do
        sleep 0.3
        t0=$(now_us)
        $pane send-keys -t slrn Enter
        pane_shows "Generated article" || die "slrn did not show the article list"
        t1=$(now_us)
        echo "$(((t1 - t0) / 1000)).$(((t1 - t0) % 1000 / 100))"
        $pane send-keys -t slrn q
        # Back in the group list: the article list's subjects are gone.
        for i in $(seq 1 30000); do
            $pane capture-pane -p -t slrn | grep -qF "Generated article" || break
        done
    done
    $pane kill-server 2>/dev/null || true
}

make_work open-bench
start_display
echo "Window on $PLATFORM; slrn $(slrn --version 2>/dev/null | head -1 | awk '{print $2}') in tmux"
summary=""
for COUNT in $SIZES; do
    [ -n "$PEER_STARTED" ] && bash "$PEER" stop "$WORK/inn" >/dev/null 2>&1
    rm -rf "$WORK/inn"
    start_inn_peer
    device="$WORK/device-$COUNT"
    mkdir -p "$device"
    "$CTL" --device "$device" set ArticlesCountLimit "$COUNT" >/dev/null
    "$CTL" --device "$device" subscribe nntp "127.0.0.1:$PLAIN" "$GROUP" --from-start \
        --limit 0 >/dev/null
    companion_sync "$device" articles
    echo "Fetching $COUNT articles with slrnpull ..."
    slrnpull_group "$WORK/spool-$COUNT"

    echo "== Opening $COUNT articles: the window (tap to first article drawn)"
    "$BENCH" open "$device" "$GROUP" "$RUNS" 2>"$WORK/bench.err" | tee "$WORK/window.txt" ||
        die "the window's runs failed: $(tail -3 "$WORK/bench.err")"
    window=$(sed -n 's/.*tap to first article drawn \([0-9.]*\) ms (.*/\1/p' "$WORK/window.txt" |
        tail -1)
    echo "== Opening $COUNT articles: slrn (Return to article list drawn)"
    slrn_open_runs "$WORK/spool-$COUNT" | tee "$WORK/slrn.txt" | sed 's/^/slrn run: /; s/$/ ms/'
    slrn=$(median <"$WORK/slrn.txt")
    goal=$([ "$COUNT" -le 10000 ] && echo 100 || echo 200)
    line=$(awk -v n="$COUNT" -v w="$window" -v s="$slrn" -v g="$goal" 'BEGIN {
        printf "%d articles: window %.1f ms, slrn %.1f ms, ratio window/slrn %.2f; goal at most %d ms: %s",
            n, w, s, w / s, g, (w <= g ? "met" : "NOT met") }')
    echo "$line"
    summary="$summary$line"$'\n'
    rm -rf "$device" "$WORK/spool-$COUNT"
done
echo
echo "== Medians of $RUNS runs"
printf '%s' "$summary"
