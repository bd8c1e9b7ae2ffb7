#!/bin/bash
# A private INN news server on loopback for the NNTP tests. Everything lives in one folder that
# the caller names (a fresh temporary folder per test run); nothing of the machine's own INN
# configuration, spool or running servers is touched or used.
#
#   inn-peer.sh start DIR INND_PORT PLAIN_PORT TLS_PORT WRONG_TLS_PORT AUTH_PORT
#       Writes a configuration for innd and four standalone readers (nnrpd) into DIR, makes a
#       test CA and two server certificates, starts innd on INND_PORT and the readers on
#       127.0.0.1: plain, TLS with a certificate for "localhost", TLS with a certificate for
#       another host name, and one that demands AUTHINFO. Creates the test groups.
#       Files for the caller: DIR/tls/ca.pem (the test CA), DIR/auth (user and password of the
#       AUTHINFO reader, one per line).
#   inn-peer.sh newgroup DIR GROUP...      creates groups (ctlinnd newgroup)
#   inn-peer.sh post DIR PORT FILE...      posts each article file (LF line ends) with POST
#   inn-peer.sh feed DIR GROUP COUNT [TEXT]
#                                          feeds COUNT generated articles into GROUP, numbered in
#                                          order, through innd's streaming feed (TAKETHIS): fast
#                                          enough for thousands; ids <feed.N.GROUP@pelorin.test>;
#                                          with TEXT (a text file) each body is the next 30 lines
#                                          of it (from its start again when it runs out); with
#                                          FEED_FIRST=N in the environment the ids start at N,
#                                          so that a group can be fed again
#   inn-peer.sh rmgroup DIR GROUP...       removes groups (ctlinnd rmgroup)
#   inn-peer.sh renumber DIR GROUP...      sets a group's first article number from what the
#                                          spool still holds (after cancel: as expiry leaves it)
#   inn-peer.sh cancel DIR MSGID...        removes articles from the spool (ctlinnd cancel)
#   inn-peer.sh stop DIR                   stops every server started from DIR
#
# Runs as root (the servers then run as user news) or as the news user itself. Needs inn2
# (scripts/peers/install-inn.sh) and openssl.
set -euo pipefail

BIN=/usr/lib/news/bin
SYSETC=/etc/news
NEWS_USER=news
GROUPS_DEFAULT="pelorin.test.plain pelorin.test.data pelorin.test.post"

die() {
    echo "inn-peer.sh: $*" >&2
    exit 1
}

as_news() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$NEWS_USER" -- env INNCONF="$INNCONF" "$@"
    else
        env INNCONF="$INNCONF" "$@"
    fi
}

# Waits until something accepts connections on 127.0.0.1:PORT (at most about 10 s).
wait_port() {
    local port=$1 i
    for i in $(seq 1 200); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Rewrites inn.conf: every key we set is removed from the system file and appended with our
# value, so the file names each key once.
write_inn_conf() { # target, then "key: value" lines on stdin
    local target=$1 overrides keys
    overrides=$(cat)
    keys=$(printf '%s\n' "$overrides" | sed -n 's/^\([a-z0-9]*\):.*/\1/p' | paste -sd'|')
    {
        grep -Ev "^[[:space:]]*(${keys})[[:space:]]*:" "$SYSETC/inn.conf"
        printf '%s\n' "$overrides"
    } >"$target"
}

make_certs() {
    local tls=$1/tls
    mkdir -p "$tls"
    (
        umask 077
        cd "$tls"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -keyout ca.key -out ca.pem -days 2 -subj "/CN=Pelorin Test CA" \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
        issue() { # name, subjectAltName
            openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
                -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
            printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
                "$3" >"$1.ext"
            openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
                -out "$1.pem" -days 2 -extfile "$1.ext" 2>/dev/null
        }
        issue localhost localhost "DNS:localhost,IP:127.0.0.1"
        issue wrong wrong-host.pelorin.test "DNS:wrong-host.pelorin.test"
    )
    chmod 644 "$tls/ca.pem"
}

start() {
    [ $# -eq 6 ] || die "usage: start DIR INND_PORT PLAIN_PORT TLS_PORT WRONG_TLS_PORT AUTH_PORT"
    local dir=$1 innd_port=$2 plain=$3 tls=$4 wrong=$5 auth=$6
    [ -x "$BIN/innd" ] && [ -x "$BIN/nnrpd" ] || die "INN is not installed (scripts/peers/install-inn.sh)"
    command -v openssl >/dev/null || die "openssl is missing"
    if [ "$(id -u)" -ne 0 ] && [ "$(id -un)" != "$NEWS_USER" ]; then
        die "must run as root or as $NEWS_USER"
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ ! -e "$dir/etc/inn.conf" ] || die "$dir already holds a server"
    INNCONF=$dir/etc/inn.conf

    mkdir -p "$dir"/{etc,db,run,log,tmp,http} \
        "$dir"/spool/{articles,overview,outgoing,archive,incoming/tmp,incoming/bad}
    # Files that innd and nnrpd read but that the tests need not change.
    local f
    for f in control.ctl control.ctl.local distrib.pats distributions expire.ctl localgroups \
        moderators nnrpd.track subscriptions innwatch.ctl actsync.cfg actsync.ign; do
        [ -f "$SYSETC/$f" ] && cp "$SYSETC/$f" "$dir/etc/$f"
    done
    write_inn_conf "$INNCONF" <<CONF
domain: pelorin.test
pathhost: inn.pelorin.test
organization: "Pelorin tests"
server: 127.0.0.1
port: $innd_port
bindaddress: 127.0.0.1
pathetc: $dir/etc
pathdb: $dir/db
pathrun: $dir/run
pathlog: $dir/log
pathtmp: $dir/tmp
pathhttp: $dir/http
pathspool: $dir/spool
patharticles: $dir/spool/articles
pathoverview: $dir/spool/overview
pathoutgoing: $dir/spool/outgoing
patharchive: $dir/spool/archive
pathincoming: $dir/spool/incoming
doinnwatch: false
docnfsstat: false
pgpverify: false
artcutoff: 0
status: 0
timer: 0
htmlstatus: false
nnrpdloadlimit: 0
readertrack: false
ovmethod: tradindexed
hismethod: hisv6
# Every header a header-only record depends on, as a reader would ask a server's admin for:
# INN announces them all but keeps only Content-Type and Content-Transfer-Encoding (To and the
# FTN lines are not among the headers innd knows), so its overview lines do not match the
# announced layout, which the NNTP transport has to notice.
extraoverviewadvertised: [ To Content-Type Content-Transfer-Encoding X-FTN-Tearline X-FTN-Origin ]
CONF
    cat >"$dir/etc/newsfeeds" <<'CONF'
ME:*::
CONF
    cat >"$dir/etc/incoming.conf" <<'CONF'
peer ME {
  hostname: "localhost, 127.0.0.1"
}
CONF
    cat >"$dir/etc/storage.conf" <<'CONF'
method tradspool {
    newsgroups: *
    class: 0
}
CONF
    cat >"$dir/etc/readers.conf" <<'CONF'
auth "loopback" {
    hosts: "localhost, 127.0.0.1, ::1, stdin"
    default: "<loopback>"
}
access "loopback" {
    users: "<loopback>"
    newsgroups: "*"
    access: RPA
}
CONF
    # The AUTHINFO reader: no access at all without a user and password from the file.
    local user=pelorin-user password
    password="pw-$(openssl rand -hex 8)"
    printf '%s:%s\n' "$user" "$(openssl passwd -6 "$password")" >"$dir/etc/passwd.test"
    printf '%s\n%s\n' "$user" "$password" >"$dir/auth"
    chmod 600 "$dir/auth"
    cat >"$dir/etc/readers-auth.conf" <<CONF
auth "users" {
    auth: "ckpasswd -f $dir/etc/passwd.test"
}
access "users" {
    users: "$user"
    newsgroups: "*"
    access: RPA
}
CONF
    make_certs "$dir"
    # One inn.conf per TLS reader: nnrpd takes its certificate from inn.conf.
    write_inn_conf "$dir/etc/inn-tls.conf" <<CONF
$(cat "$INNCONF" | grep -Ev '^[[:space:]]*#|^[[:space:]]*$')
tlscertfile: $dir/tls/localhost.pem
tlskeyfile: $dir/tls/localhost.key
tlscafile: $dir/tls/ca.pem
CONF
    sed "s|$dir/tls/localhost|$dir/tls/wrong|g" "$dir/etc/inn-tls.conf" >"$dir/etc/inn-wrong.conf"

    # Empty active file with the groups innd insists on, empty history with its index.
    printf 'control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\njunk 0000000000 0000000001 n\n' >"$dir/db/active"
    : >"$dir/db/active.times"
    : >"$dir/db/newsgroups"
    : >"$dir/db/history"

    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$NEWS_USER:$NEWS_USER" "$dir"
        chmod 755 "$dir"
    fi
    (cd "$dir/db" && as_news "$BIN/makedbz" -i -o) || die "makedbz failed"

    # innd puts itself into the background and writes run/innd.pid.
    as_news "$BIN/innd" -N -c 0 </dev/null >"$dir/log/innd.out" 2>&1 ||
        die "innd did not start: $(cat "$dir/log/innd.out")"
    wait_port "$innd_port" || die "innd does not listen on $innd_port"
    local i
    for i in $(seq 1 100); do
        as_news "$BIN/ctlinnd" -s -t 5 mode >/dev/null 2>&1 && break
        sleep 0.1
    done
    do_newgroup "$dir" $GROUPS_DEFAULT

    start_reader "$dir" "$INNCONF" "$plain"
    start_reader "$dir" "$dir/etc/inn-tls.conf" "$tls" -S
    start_reader "$dir" "$dir/etc/inn-wrong.conf" "$wrong" -S
    start_reader "$dir" "$INNCONF" "$auth" -c "$dir/etc/readers-auth.conf"
    echo "inn-peer: innd on $innd_port, readers on $plain $tls $wrong $auth"
}

start_reader() { # dir, inn.conf, port, extra nnrpd flags...
    local dir=$1 conf=$2 port=$3
    shift 3
    INNCONF=$conf as_news "$BIN/nnrpd" -D -n -b 127.0.0.1 -p "$port" "$@" \
        </dev/null >>"$dir/log/nnrpd.out" 2>&1 || die "nnrpd on $port did not start"
    wait_port "$port" || die "nnrpd does not listen on $port"
}

do_newgroup() {
    local dir=$1 g
    shift
    INNCONF=$dir/etc/inn.conf
    for g in "$@"; do
        as_news "$BIN/ctlinnd" -s -t 10 newgroup "$g" y pelorin-tests ||
            die "ctlinnd newgroup $g failed"
    done
}

# Posts one article file through a reader with POST; the file has LF line ends.
post_one() { # port, file
    local port=$1 file=$2 line
    exec 3<>"/dev/tcp/127.0.0.1/$port" || die "cannot connect to $port"
    IFS= read -r -t 10 line <&3 || die "no greeting from $port"
    printf 'POST\r\n' >&3
    IFS= read -r -t 10 line <&3 || die "no answer to POST"
    [ "${line:0:3}" = 340 ] || die "POST refused: $line"
    sed -e 's/^\./../' -e 's/$/\r/' "$file" >&3
    printf '.\r\n' >&3
    IFS= read -r -t 10 line <&3 || die "no answer after the article"
    [ "${line:0:3}" = 240 ] || die "posting $file failed: $line"
    printf 'QUIT\r\n' >&3
    exec 3>&-
}

# Generated articles for a streaming feed: "MODE STREAM", one TAKETHIS per article, "QUIT".
# With a text file, bodies are its lines, 30 per article, dots doubled as the wire wants.
feed_stream() { # group, count, [text file]
    awk -v group="$1" -v count="$2" -v text="${3:-}" -v first="${FEED_FIRST:-1}" \
        -v date="$(LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S +0000')" '
    function textline(   line, status) {
        status = (getline line < text)
        if (status <= 0) {
            close(text)
            status = (getline line < text)
            if (status <= 0)
                return ""
        }
        gsub(/\r/, "", line)
        return line
    }
    BEGIN {
        ORS = "\r\n"
        print "MODE STREAM"
        for (i = first; i < first + count; i++) {
            id = "<feed." i "." group "@pelorin.test>"
            print "TAKETHIS " id
            print "Path: feed.pelorin.test!not-for-mail"
            print "From: Feeder <feeder@pelorin.test>"
            print "Newsgroups: " group
            print "Subject: Generated article " i
            print "Message-ID: " id
            print "Date: " date
            print "Content-Type: text/plain; charset=" (text == "" ? "us-ascii" : "utf-8")
            print ""
            if (text == "") {
                print "Body of generated article " i " in " group "."
                print "A second line, so that the article has some length to it."
            } else {
                for (j = 0; j < 30; j++) {
                    line = textline()
                    if (substr(line, 1, 1) == ".")
                        line = "." line
                    print line
                }
            }
            print "."
        }
        print "QUIT"
    }'
}

feed() { # dir, group, count, [text file]
    local dir=$1 group=$2 count=$3 text=${4:-} port line accepted=0 refused=0
    port=$(sed -n 's/^[[:space:]]*port:[[:space:]]*\([0-9]*\).*/\1/p' "$dir/etc/inn.conf" | tail -1)
    [ -n "$port" ] || die "no innd port in $dir/etc/inn.conf"
    exec 3<>"/dev/tcp/127.0.0.1/$port" || die "cannot connect to innd on $port"
    IFS= read -r -t 10 line <&3 || die "no greeting from innd"
    [ "${line:0:3}" = 200 ] || die "innd refused the feed: $line"
    feed_stream "$group" "$count" "$text" >&3 &
    local writer=$!
    while IFS= read -r -t 60 line <&3; do
        case "$line" in
        239*) accepted=$((accepted + 1)) ;;
        439* | 4* | 5*) refused=$((refused + 1)) ;;
        205*) break ;;
        esac
    done
    wait "$writer" || true
    exec 3>&-
    [ "$accepted" -eq "$count" ] || die "innd took $accepted of $count articles ($refused refused)"
}

stop() {
    local dir=$1 pidfile pid
    [ -d "$dir/run" ] || return 0
    INNCONF=$dir/etc/inn.conf
    if [ -f "$dir/run/innd.pid" ]; then
        as_news "$BIN/ctlinnd" -s -t 5 shutdown "tests done" >/dev/null 2>&1 || true
    fi
    for pidfile in "$dir"/run/nnrpd-*.pid "$dir"/run/innd.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile" 2>/dev/null || true)
        case "$pid" in '' | *[!0-9]*) continue ;; esac
        kill "$pid" 2>/dev/null || true
    done
    # Give them a moment, then make sure.
    local i alive
    for i in $(seq 1 50); do
        alive=""
        for pidfile in "$dir"/run/nnrpd-*.pid "$dir"/run/innd.pid; do
            [ -f "$pidfile" ] || continue
            pid=$(cat "$pidfile" 2>/dev/null || true)
            case "$pid" in '' | *[!0-9]*) continue ;; esac
            kill -0 "$pid" 2>/dev/null && alive="$alive $pid"
        done
        [ -z "$alive" ] && return 0
        sleep 0.1
    done
    for pid in $alive; do kill -9 "$pid" 2>/dev/null || true; done
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
start) start "$@" ;;
newgroup)
    [ $# -ge 2 ] || die "usage: newgroup DIR GROUP..."
    do_newgroup "$@"
    ;;
post)
    [ $# -ge 3 ] || die "usage: post DIR PORT FILE..."
    shift # DIR is not needed to post
    port=$1
    shift
    for f in "$@"; do post_one "$port" "$f"; done
    ;;
feed)
    [ $# -eq 3 ] || [ $# -eq 4 ] || die "usage: feed DIR GROUP COUNT [TEXT]"
    feed "$@"
    ;;
cancel)
    [ $# -ge 2 ] || die "usage: cancel DIR MSGID..."
    INNCONF=$1/etc/inn.conf
    shift
    for id in "$@"; do
        as_news "$BIN/ctlinnd" -s -t 10 cancel "$id" || die "ctlinnd cancel $id failed"
    done
    ;;
rmgroup | renumber)
    [ $# -ge 2 ] || die "usage: $cmd DIR GROUP..."
    INNCONF=$1/etc/inn.conf
    shift
    for g in "$@"; do
        as_news "$BIN/ctlinnd" -s -t 10 "$cmd" "$g" || die "ctlinnd $cmd $g failed"
    done
    ;;
stop)
    [ $# -eq 1 ] || die "usage: stop DIR"
    stop "$1"
    ;;
*)
    echo "usage: $0 start|newgroup|post|feed|rmgroup|renumber|cancel|stop DIR ..." >&2
    exit 2
    ;;
esac
