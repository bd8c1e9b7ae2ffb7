#!/bin/sh
# scripts/install-desktop.sh into a scratch XDG data folder: the entry starts the reader by its
# absolute path, written with the escapes of the desktop entry format, the icon goes beside it,
# and --uninstall takes both away again.  Usage: install_desktop_test.sh SOURCE_ROOT
set -eu
ROOT=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

# A folder name with the characters the format makes us escape.
bin="$scratch/my build \$HOME \"x\" a\\b"
mkdir -p "$bin"
printf '#!/bin/sh\n' >"$bin/Pelorin3.exe"
chmod +x "$bin/Pelorin3.exe"
data=$scratch/data
entry=$data/applications/pelorin.desktop
icon=$data/icons/hicolor/scalable/apps/pelorin.svg

XDG_DATA_HOME=$data sh "$ROOT/scripts/install-desktop.sh" "$bin" >/dev/null
[ -f "$entry" ] || fail "no desktop entry"
cmp -s "$icon" "$ROOT/reader/desktop/pelorin.svg" || fail "icon not installed"

expected_exec="Exec=\"$scratch/my build \\\\\$HOME \\\\\"x\\\\\" a\\\\\\\\b/Pelorin3.exe\" %u"
actual_exec=$(grep '^Exec=' "$entry")
[ "$actual_exec" = "$expected_exec" ] ||
    fail "Exec line: got [$actual_exec], expected [$expected_exec]"
expected_try="TryExec=$scratch/my build \$HOME \"x\" a\\\\b/Pelorin3.exe"
actual_try=$(grep '^TryExec=' "$entry")
[ "$actual_try" = "$expected_try" ] || fail "TryExec line: got [$actual_try], expected [$expected_try]"
for line in 'Name=Pelorin' 'Icon=pelorin' 'Terminal=false' 'Categories=Network;News;Feed;'; do
    grep -qx "$line" "$entry" || fail "missing $line"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
fi

# A folder that does not exist is refused and installs nothing new.
rm -f "$entry"
if XDG_DATA_HOME=$data sh "$ROOT/scripts/install-desktop.sh" "$scratch/none" 2>/dev/null; then
    fail "a missing folder was accepted"
fi
[ ! -e "$entry" ] || fail "entry written for a missing folder"

XDG_DATA_HOME=$data sh "$ROOT/scripts/install-desktop.sh" "$bin" >/dev/null
XDG_DATA_HOME=$data sh "$ROOT/scripts/install-desktop.sh" --uninstall >/dev/null
[ ! -e "$entry" ] || fail "entry left after --uninstall"
[ ! -e "$icon" ] || fail "icon left after --uninstall"
# Nothing but caches may stay behind.
left=$(find "$data" -type f ! -name '*.cache')
[ -z "$left" ] || fail "left behind: $left"
echo "install-desktop: ok"
