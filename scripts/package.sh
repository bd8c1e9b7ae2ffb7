#!/bin/bash
# The Debian package, built from a build folder and checked:
#
#   scripts/package.sh [--test] [BUILD]      (BUILD: default build/, configured and built)
#
# Builds pelorin_<version>_<arch>.deb there with CPack and checks it with lintian (no errors or
# warnings), appstreamcli validate and desktop-file-validate. With --test it also installs it
# with apt-get on this machine, runs the installed programs (their versions, the systemd units
# through systemd-analyze verify, the reader under Xvfb on a fresh device with a picture of its
# window, xdg-mime's handlers of news: links and feed files) and removes the package again,
# which must leave the device alone. Prints the package's path.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
test_install=0
if [ "${1:-}" = --test ]; then
    test_install=1
    shift
fi
BUILD=${1:-${PELORIN_BUILD_DIR:-$ROOT/build}}
[ -d "$BUILD" ] && BUILD=$(cd "$BUILD" && pwd)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo

die() {
    echo "package.sh: $*" >&2
    exit 1
}

[ -f "$BUILD/CPackConfig.cmake" ] || die "$BUILD is not a configured build folder"
rm -f "$BUILD"/pelorin_*.deb
(cd "$BUILD" && cpack -G DEB >"$BUILD/cpack.log" 2>&1) || die "cpack failed: $(tail -5 "$BUILD/cpack.log")"
deb=$(ls "$BUILD"/pelorin_*.deb)
echo "built $deb"

# Lintian: nothing at the error or warning level (the rest is explained in packaging/README.md).
lintian --fail-on error,warning "$deb" 2> >(grep -v 'not recommended' >&2) ||
    die "lintian reports errors or warnings"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml >/dev/null ||
    appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml ||
    die "the AppStream metainfo does not validate"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop || die "the desktop entry does not validate"
echo "lintian, appstreamcli and desktop-file-validate: clean"
[ "$test_install" -eq 1 ] || exit 0

# ---- Installed on this machine ------------------------------------------------------------------
work=$(mktemp -d)
trap 'rm -rf "$unpacked" "$work"; $SUDO apt-get remove -y -q pelorin >/dev/null 2>&1 || true' EXIT
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -q "$deb" </dev/null >"$work/apt.log" 2>&1 ||
    die "apt-get install failed: $(tail -5 "$work/apt.log")"
for program in pelorin pelorinctl pelorin-home pelorin-install; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || die "$program is not on the PATH"
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY pelorin --version) || die "pelorin --version failed"
ctl_version=$(pelorinctl --version) || die "pelorinctl --version failed"
echo "installed: $version; $ctl_version"
mkdir -m 700 "$work/run"
XDG_RUNTIME_DIR=$work/run systemd-analyze verify --user /usr/lib/systemd/user/pelorin-sync.service \
    /usr/lib/systemd/user/pelorin-sync.timer 2>"$work/verify.log" ||
    die "systemd-analyze verify: $(cat "$work/verify.log")"
echo "systemd units: verified"

# The transports are found beside the installed reader; the companion works on a fresh device.
device=$work/device
mkdir -m 700 "$device"
pelorinctl --device "$device" where >"$work/where.txt"
grep -q "TransportUsenet.DLL\|/usr/lib/.*/pelorin" "$work/where.txt" || die "the transports are not found: $(cat "$work/where.txt")"
pelorinctl --device "$device" subscribe nntp news.example.org local.test >/dev/null
pelorinctl --device "$device" groups | grep -q '^local.test' || die "the companion lists no group"

# The installed reader in a real window under Xvfb, drawn into a picture.
picture=$work/installed.png
XDG_RUNTIME_DIR=$work/run timeout 60 xvfb-run -a -s "-screen 0 480x640x24" \
    pelorin --device "$device" --screenshot "$picture" >"$work/reader.log" 2>&1 ||
    die "the installed reader did not run under Xvfb: $(tail -5 "$work/reader.log")"
[ -s "$picture" ] || die "the installed reader drew no picture"
echo "installed reader under Xvfb: $(file -b "$picture" | cut -d, -f1-2)"

# Links and files go to the reader.
for type in x-scheme-handler/news x-scheme-handler/nntp x-scheme-handler/snews \
    x-scheme-handler/feed application/rss+xml text/x-opml+xml; do
    handler=$(XDG_DATA_DIRS=/usr/share xdg-mime query default "$type" 2>/dev/null || true)
    [ "$handler" = "com.zarvento.Pelorin.desktop" ] || die "xdg-mime finds '$handler' for $type"
done
echo "xdg-mime: the reader opens news:, nntp:, snews:, feed: links, RSS and OPML files"

$SUDO apt-get remove -y -q pelorin </dev/null >"$work/apt.log" 2>&1 || die "apt-get remove failed"
[ ! -e /usr/bin/pelorin ] || die "apt-get remove left /usr/bin/pelorin"
[ -f "$device/My Documents/NewsGroups/local.test.eco" ] || die "removing the package touched the device"
echo "removed; the device is untouched"
