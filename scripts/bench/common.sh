# shellcheck shell=bash
# What the benchmark scripts in this folder share; sourced by them, never run on its own.
#
# Sets ROOT (the source tree), PEER (the private INN script), GROUP (the news group the NNTP
# benchmarks use) and WORK (a fresh temporary folder, removed on exit together with the peer
# servers and the background processes listed in BACKGROUND_PIDS). Messages of die are headed
# by the name of the running script.

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PEER="$ROOT/scripts/peers/inn-peer.sh"
GROUP=pelorin.bench
BACKGROUND_PIDS=""
WORK=""
PEER_STARTED=""

die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# need_program FILE TARGETS...: FILE must be an executable of the build, made by TARGETS.
need_program() {
    local file=$1
    shift
    [ -x "$file" ] || die "$file is missing (cmake --build $BUILD --target $*)"
}

# need_plugin NAME: the transport plug-in NAME must lie in the build's bin/ folder.
need_plugin() {
    [ -f "$BUILD/bin/$1" ] || die "$BUILD/bin/$1 is missing"
}

# need_tool COMMAND PACKAGE: COMMAND must be on the PATH (it comes with PACKAGE).
need_tool() {
    command -v "$1" >/dev/null || die "$1 is missing (apt-get install $2)"
}

need_time() {
    [ -x /usr/bin/time ] || die "/usr/bin/time is missing (apt-get install time)"
}

# COUNT must fit the article limit of a group.
need_article_count() {
    [ "$COUNT" -ge 1 ] && [ "$COUNT" -le 32767 ] || die "COUNT must lie in 1 .. 32767"
}

# make_work NAME: the temporary folder /tmp/pelorin-NAME-XXXXXX, cleaned up on exit.
make_work() {
    WORK=$(mktemp -d "/tmp/pelorin-$1-XXXXXX")
    trap cleanup EXIT
}

cleanup() {
    local pid
    for pid in $BACKGROUND_PIDS; do
        kill "$pid" 2>/dev/null || true
    done
    if [ -n "$PEER_STARTED" ]; then
        bash "$PEER" stop "$WORK/inn" >/dev/null 2>&1 || true
    fi
    rm -rf "$WORK"
}

# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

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

# Starts a private INN in $WORK/inn (stopped on exit) and feeds COUNT articles into GROUP, with
# their bodies from the text file TEXT when that is set. Sets the ports INND, PLAIN, TLS, WRONG
# and AUTH.
start_inn_peer() {
    chmod 755 "$WORK"
    read -r INND PLAIN TLS WRONG AUTH <<<"$(free_ports)"
    echo "Starting INN and feeding $COUNT articles into $GROUP ..."
    PEER_STARTED=1
    bash "$PEER" start "$WORK/inn" "$INND" "$PLAIN" "$TLS" "$WRONG" "$AUTH" >/dev/null
    bash "$PEER" newgroup "$WORK/inn" "$GROUP"
    bash "$PEER" feed "$WORK/inn" "$GROUP" "$COUNT" ${TEXT:+"$TEXT"}
}

# start_link_relay LINK [TRACE]: the slow-link relay (link_relay.py) in front of the peer's plain
# reader, its link read from the file LINK ("ROUND_TRIP_MS RATE") for each new connection and
# every byte logged to TRACE when given; sets RELAY_PORT.
start_link_relay() {
    python3 "$ROOT/scripts/bench/link_relay.py" "$PLAIN" "$@" >"$WORK/relay-port" &
    BACKGROUND_PIDS="$BACKGROUND_PIDS $!"
    for _ in $(seq 1 100); do
        [ -s "$WORK/relay-port" ] && break
        sleep 0.05
    done
    RELAY_PORT=$(cat "$WORK/relay-port")
    [ -n "$RELAY_PORT" ] || die "the relay did not start"
}

# slrnpull_group SPOOL [PREFIX...]: slrnpull fetches all COUNT articles of GROUP, whole, from the
# peer's plain reader into the fresh spool SPOOL; the slrnpull command is run behind PREFIX (a
# measuring command, say). Dies unless all COUNT articles arrived.
slrnpull_group() {
    local spool=$1 fetched
    shift
    mkdir -p "$spool/data" "$spool/news" "$spool/out.going"
    printf 'default %d 14 0\n%s\n' "$COUNT" "$GROUP" >"$spool/slrnpull.conf"
    "$@" slrnpull -d "$spool" -h "127.0.0.1:$PLAIN" --no-post >"$WORK/slrnpull.out" 2>&1 ||
        die "slrnpull failed: $(tail -5 "$WORK/slrnpull.out")"
    fetched=$(find "$spool/news/${GROUP//.//}" -type f -name '[0-9]*' | wc -l)
    [ "$fetched" -eq "$COUNT" ] || die "slrnpull fetched $fetched of $COUNT articles"
}

# measured COMMAND...: runs COMMAND under /usr/bin/time; leaves its wall time in RUN_SECONDS and
# its peak memory in RUN_KILOBYTES. Fails as COMMAND does.
measured() {
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" || return
    # shellcheck disable=SC2034 # read by the scripts
    read -r RUN_SECONDS RUN_KILOBYTES <"$WORK/time.txt"
}

# megabytes KILOBYTES: the amount in MB, with one decimal.
megabytes() {
    awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}

# companion_sync DEVICE WHAT: pelorinctl synchronizes DEVICE, measured; the one group there must
# then hold COUNT articles (WHAT names them in the complaint).
companion_sync() {
    local device=$1 what=$2 stored
    measured "$CTL" --device "$device" sync || die "pelorinctl sync failed"
    stored=$("$CTL" --device "$device" groups --tsv | awk -F'\t' '{ print $3 }')
    [ "$stored" = "$COUNT" ] || die "the companion stored $stored of $COUNT $what"
}

# Writes an RSS 2.0 channel of COUNT items to $WORK/feed.xml (items published yesterday, within
# every keep period, one second apart) and serves it from SERVER (bench/feed_file_server) on
# loopback, stopped on exit. Sets URL.
start_feed_server() {
    local day port
    day=$(LC_ALL=C date -u -d yesterday '+%a, %d %b %Y')
    awk -v day="$day" -v n="$COUNT" 'BEGIN {
        print "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        print "<rss version=\"2.0\"><channel><title>Bench</title><link>http://127.0.0.1/</link>" \
              "<description>Benchmark channel</description>"
        for (i = 1; i <= n; i++) {
            s = i % 86400
            printf "<item><title>Item %d</title><link>http://127.0.0.1/items/%d</link>" \
                   "<guid>http://127.0.0.1/items/%d</guid>" \
                   "<pubDate>%s %02d:%02d:%02d +0000</pubDate><author>a%d@example.org</author>" \
                   "<description>Text of item %d, with a few words so that it has some length: " \
                   "the quick brown fox jumps over the lazy dog.</description></item>\n",
                   i, i, i, day, int(s / 3600), int(s / 60) % 60, s % 60, i % 7, i
        }
        print "</channel></rss>"
    }' >"$WORK/feed.xml"
    "$SERVER" "$WORK/feed.xml" /feed.xml >"$WORK/port" &
    BACKGROUND_PIDS="$BACKGROUND_PIDS $!"
    for _ in $(seq 1 100); do
        [ -s "$WORK/port" ] && break
        sleep 0.05
    done
    port=$(cat "$WORK/port")
    [ -n "$port" ] || die "the web server did not start"
    URL="http://127.0.0.1:$port/feed.xml"
}
