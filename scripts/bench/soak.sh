#!/bin/bash
# Several programs on one device for a long while, and kills at random moments:
#
#   scripts/bench/soak.sh [SECONDS]      (default 600: ten minutes)
#
# On one device, against a private INN: the companion synchronizes, sends, posts and stores a
# setting in a loop, every few seconds, as cron would run it; the reader's window (offscreen,
# window_bench soak) opens groups, reads, posts and stores settings through its commands; the
# home screen shows and refreshes its counters. At random moments a SIGKILL ends one of them,
# and the loop that ran it starts it again. Each program notes every write that returned.
#
# At the end, with every program ended: one more start cleans up what the killed ones left, a
# last send and synchronization run, and then nothing committed may be lost: every setting
# noted holds its value, every article posted is in the outbox store or on the server, every
# group holds what the server has, no busy marker is left, and every database checks clean.
# Prints the counts and exits non-zero when anything is missing.
set -euo pipefail
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

SECONDS_TO_RUN=${1:-600}
BUILD=${PELORIN_BUILD_DIR:-$ROOT/build}
CTL=$BUILD/bin/pelorinctl
WINDOW=$BUILD/bin/window_bench
HOME_SCREEN=$BUILD/bin/pelorin-home
GROUPS_ON_SERVER="soak.alpha soak.beta"
COUNT=200 # articles fed into each group before the start

need_program "$CTL" pelorinctl
need_program "$WINDOW" window_bench
need_program "$HOME_SCREEN" pelorin-home
need_plugin TransportUsenet.DLL

make_work soak
DEV=$WORK/device
mkdir -p "$DEV" "$WORK/run"
chmod 700 "$DEV" "$WORK/run"
export PELORIN_DEVICE=$DEV QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$WORK/run

chmod 755 "$WORK"
read -r INND PLAIN TLS WRONG AUTH <<<"$(free_ports)"
echo "Starting INN with $COUNT articles in each of: $GROUPS_ON_SERVER"
PEER_STARTED=1
bash "$PEER" start "$WORK/inn" "$INND" "$PLAIN" "$TLS" "$WRONG" "$AUTH" >/dev/null
for g in $GROUPS_ON_SERVER; do
    bash "$PEER" newgroup "$WORK/inn" "$g"
    bash "$PEER" feed "$WORK/inn" "$g" "$COUNT"
done

ctl() { "$CTL" --device "$DEV" "$@"; }
ctl set TaskTimeout 50 >/dev/null
ctl set LastUserName "Soak Reader" >/dev/null
ctl set LastUserEmail "soak@example.org" >/dev/null
for g in $GROUPS_ON_SERVER; do
    ctl subscribe nntp "127.0.0.1:$PLAIN" "$g" --from-start --limit 0 >/dev/null
done
ctl sync >/dev/null
# The home screen shows the installed item.
"$BUILD/bin/pelorin-install" --device "$DEV" --from "$BUILD/bin" --variant qvga \
    --keep today,nntp,rss >/dev/null

STOP=$WORK/stop
# loop NAME COMMAND...: runs COMMAND again and again until the stop file exists, noting the
# running process in $WORK/NAME.pid and each run in $WORK/NAME.runs.
loop() {
    local name=$1
    shift
    while [ ! -e "$STOP" ]; do
        "$@" >>"$WORK/$name.out" 2>>"$WORK/$name.err" &
        echo $! >"$WORK/$name.pid"
        wait $! || true
        echo run >>"$WORK/$name.runs"
    done
}

# The companion as cron runs it, with a write of its own each round.
companion_round() {
    local n=0 subject
    while [ ! -e "$STOP" ]; do
        n=$((n + 1))
        for step in sync send post set; do
            case $step in
            sync | send)
                "$CTL" --device "$DEV" "$step" >>"$WORK/companion.out" 2>>"$WORK/companion.err" &
                ;;
            post)
                subject="soak companion $BASHPID $n"
                echo "Posted by the soak's companion." |
                    "$CTL" --device "$DEV" post soak.alpha --subject "$subject" \
                        >>"$WORK/companion.out" 2>>"$WORK/companion.err" &
                ;;
            set)
                subject="SoakCompanion$BASHPID-$n"
                "$CTL" --device "$DEV" set "$subject" "$n" >>"$WORK/companion.out" \
                    2>>"$WORK/companion.err" &
                ;;
            esac
            echo $! >"$WORK/companion.pid"
            if wait $!; then
                case $step in
                post) echo "post $subject" >>"$WORK/companion.log" ;;
                set) echo "set $subject $n" >>"$WORK/companion.log" ;;
                esac
            fi
            echo run >>"$WORK/companion.runs"
        done
        sleep "$((2 + RANDOM % 3))"
    done
}

END=$(($(date +%s) + SECONDS_TO_RUN))
echo "Soaking for $SECONDS_TO_RUN s ..."
companion_round &
BACKGROUND_PIDS="$BACKGROUND_PIDS $!"
COMPANION_LOOP=$!
loop reader "$WINDOW" soak "$DEV" "$SECONDS_TO_RUN" "$WORK/reader.log" &
READER_LOOP=$!
loop home "$HOME_SCREEN" --device "$DEV" &
HOME_LOOP=$!
BACKGROUND_PIDS="$BACKGROUND_PIDS $READER_LOOP $HOME_LOOP"

kills_reader=0 kills_home=0 kills_companion=0
while [ "$(date +%s)" -lt "$END" ]; do
    sleep "$((3 + RANDOM % 10)).$((RANDOM % 10))"
    [ "$(date +%s)" -lt "$END" ] || break
    target=$(((RANDOM % 3)))
    case $target in
    0) name=reader ;;
    1) name=home ;;
    *) name=companion ;;
    esac
    # The companion's commands are short: wait (up to 3 s) for one that is at work.
    pid=""
    for _ in $(seq 1 60); do
        pid=$(cat "$WORK/$name.pid" 2>/dev/null || true)
        [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && break
        pid=""
        sleep 0.05
    done
    if [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; then
        eval "kills_$name=\$((kills_$name + 1))"
    fi
done
touch "$STOP"
for name in reader home companion; do
    pid=$(cat "$WORK/$name.pid" 2>/dev/null || true)
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
done
wait "$COMPANION_LOOP" "$READER_LOOP" "$HOME_LOOP" 2>/dev/null || true
# The search index's companions that runs left at work in the background end first.
while pgrep -f -- "--device $DEV index" >/dev/null; do
    sleep 0.2
done

# nntp GROUP [XHDR]: the plain reader's answer to GROUP (its first line), or with XHDR the
# subjects of the group's articles, one a line.
nntp() {
    local line
    exec 3<>"/dev/tcp/127.0.0.1/$PLAIN"
    IFS= read -r -t 10 line <&3
    printf 'GROUP %s\r\n' "$1" >&3
    IFS= read -r -t 10 line <&3
    if [ $# -eq 1 ]; then
        echo "${line%$'\r'}"
    else
        printf 'XHDR Subject 1-\r\n' >&3
        IFS= read -r -t 10 line <&3
        while IFS= read -r -t 10 line <&3; do
            line=${line%$'\r'}
            [ "$line" = "." ] && break
            echo "${line#* }"
        done
    fi
    printf 'QUIT\r\n' >&3
    exec 3>&-
}

echo "Checking what is left ..."
problems=0
complain() {
    echo "  LOST: $*"
    problems=$((problems + 1))
}
# The first start after the kills takes the markers of the killed programs away.
ctl groups >/dev/null 2>"$WORK/cleanup.err" || true
ctl send >/dev/null 2>>"$WORK/final.err" || complain "the last send failed: $(tail -3 "$WORK/final.err")"
ctl sync >/dev/null 2>>"$WORK/final.err" || complain "the last sync failed: $(tail -3 "$WORK/final.err")"
ctl check >"$WORK/check.out" 2>&1 || complain "a database does not check clean: $(tail -5 "$WORK/check.out")"
for marker in OutboxBusy $(for g in $GROUPS_ON_SERVER; do echo "Locked-$g"; done); do
    value=$(ctl get "$marker" 2>/dev/null || true)
    [ -z "$value" ] || complain "the busy marker $marker is still there ($value)"
done

# Settings noted by the companion and the reader.
written=0 found=0
while read -r kind name value; do
    [ "$kind" = set ] || continue
    written=$((written + 1))
    if [ "$(ctl get "$name" 2>/dev/null || true)" = "$value" ]; then
        found=$((found + 1))
    else
        complain "the setting $name ($value) is gone"
    fi
done < <(cat "$WORK/companion.log" "$WORK/reader.log" 2>/dev/null)

# Articles posted: in the outbox store (any folder) or on the server.
ctl outbox --tsv 2>/dev/null | awk -F'\t' '{ print $8 }' | sort >"$WORK/outbox-subjects"
for g in $GROUPS_ON_SERVER; do
    nntp "$g" XHDR
done | sort >"$WORK/server-subjects"
posted=0
while read -r kind subject; do
    [ "$kind" = post ] || continue
    posted=$((posted + 1))
    grep -qxF "$subject" "$WORK/outbox-subjects" || grep -qxF "$subject" "$WORK/server-subjects" ||
        complain "the article '$subject' is gone"
done < <(cat "$WORK/companion.log" "$WORK/reader.log" 2>/dev/null)
twice=$({ grep '^soak ' "$WORK/server-subjects" || true; } | uniq -d | wc -l)

# Every group holds what the server has.
stored=0
for g in $GROUPS_ON_SERVER; do
    on_server=$(nntp "$g" | awk '{ print $2 }')
    here=$(ctl groups --tsv | awk -F'\t' -v g="$g" '$1 == g { print $3 }')
    stored=$((stored + here))
    [ "$here" = "$on_server" ] || complain "$g holds $here articles, the server $on_server"
done

runs() { [ -f "$WORK/$1.runs" ] && wc -l <"$WORK/$1.runs" || echo 0; }
echo
echo "runs:      companion $(runs companion), reader $(runs reader), home screen $(runs home)"
echo "kills:     companion $kills_companion, reader $kills_reader, home screen $kills_home"
echo "settings:  $written written, $found found"
echo "articles:  $stored stored (server: $((COUNT * 2)) fed + posts)"
echo "posted:    $posted items (subjects on the server twice: $twice)"
echo "cleanup:   $(cat "$WORK/cleanup.err" | tr '\n' ' ')"
if [ "$problems" -ne 0 ]; then
    echo "$problems things lost"
    exit 1
fi
echo "nothing lost"
