#!/bin/sh
# Installs the news server the NNTP tests run against (Debian's INN 2.7, package inn2) on a
# Debian 12 machine, without questions and without starting any service: the tests start
# their own private server (plugins/usenet/tests/inn_peer.*) and stop it again.
#
# Safe to run again: an installed and configured inn2 is left as it is. Needs root (or sudo).
# Usage: scripts/peers/install-inn.sh
set -eu

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

if installed inn2 && [ -x /usr/lib/news/bin/nnrpd ]; then
    exit 0
fi

# The package's configuration refuses to finish while inn.conf names no domain, and a
# half-configured inn2 blocks every later apt run. Pick a domain that needs no DNS.
set_domain() {
    conf=/etc/news/inn.conf
    [ -f "$conf" ] || return 0
    if ! grep -Eq '^[[:space:]]*domain:[[:space:]]*[^[:space:]]' "$conf"; then
        if grep -Eq '^[[:space:]]*#?[[:space:]]*domain:' "$conf"; then
            $SUDO sed -i -E 's/^[[:space:]]*#?[[:space:]]*domain:.*/domain:                 pelorin.test/' "$conf"
        else
            echo "domain:                 pelorin.test" | $SUDO tee -a "$conf" >/dev/null
        fi
    fi
}

# No daemon may start during the installation (the machine may have no init system, and the
# tests want a private server anyway). Respect a policy the machine already has.
POLICY=/usr/sbin/policy-rc.d
OWN_POLICY=""
if [ ! -e "$POLICY" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
    $SUDO chmod 755 "$POLICY"
    OWN_POLICY=1
fi
cleanup() {
    [ -n "$OWN_POLICY" ] && $SUDO rm -f "$POLICY"
    return 0
}
trap cleanup EXIT

# A half-configured inn2 from an interrupted run: give it its domain and finish it first.
if dpkg-query -W -f='${Status}' inn2 2>/dev/null | grep -q "install ok"; then
    set_domain
    $SUDO dpkg --configure -a </dev/null || true
fi

if ! installed inn2; then
    $SUDO apt-get update -q </dev/null
    # inn2 depends on a mail transport agent; msmtp-mta is the smallest one and runs no daemon.
    # The first configure attempt fails for want of a domain; set it and configure again.
    if ! $SUDO apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-confold \
        inn2 msmtp-mta </dev/null; then
        echo "install-inn.sh: the error above is expected: setting the domain and configuring again"
        set_domain
        $SUDO dpkg --configure -a </dev/null
    fi
fi

set_domain
installed inn2 || {
    echo "install-inn.sh: inn2 is not installed" >&2
    exit 1
}
[ -x /usr/lib/news/bin/nnrpd ] || {
    echo "install-inn.sh: /usr/lib/news/bin/nnrpd is missing" >&2
    exit 1
}
echo "inn2 installed: $(dpkg-query -W -f='${Version}' inn2)"
