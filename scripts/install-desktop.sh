#!/bin/sh
# Puts the reader into the current user's application menu, or takes it out again.
#
#   scripts/install-desktop.sh [BIN_DIR]              install the menu entry and the icon
#   scripts/install-desktop.sh --uninstall [BIN_DIR]  remove them
#
# BIN_DIR is the folder that holds Pelorin3.exe (default: <repository>/build/bin). The entry
# starts the reader by its absolute path. Files go to the XDG folders of the user:
#   ${XDG_DATA_HOME:-~/.local/share}/applications/pelorin.desktop
#   ${XDG_DATA_HOME:-~/.local/share}/icons/hicolor/scalable/apps/pelorin.svg
# Nothing is downloaded and nothing outside those two files is changed, except that the menu and
# icon caches are refreshed when their tools are installed.
set -eu

ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
PROGRAM=Pelorin3.exe

usage() {
    printf 'usage: %s [--uninstall] [BIN_DIR]\n' "$0" >&2
    exit 2
}

uninstall=0
bin_dir=""
for arg in "$@"; do
    case $arg in
        --uninstall) uninstall=1 ;;
        -h | --help) usage ;;
        -*)
            printf 'unknown option: %s\n' "$arg" >&2
            usage
            ;;
        *)
            [ -z "$bin_dir" ] || usage
            bin_dir=$arg
            ;;
    esac
done
[ -n "$bin_dir" ] || bin_dir=$ROOT/build/bin

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
apps_dir=$data_home/applications
icons_root=$data_home/icons/hicolor
icon_dir=$icons_root/scalable/apps
entry=$apps_dir/pelorin.desktop
icon=$icon_dir/pelorin.svg

refresh_caches() {
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$apps_dir" || true
    fi
    if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -d "$icons_root" ]; then
        gtk-update-icon-cache -q -f -t "$icons_root" || true
    fi
}

if [ "$uninstall" -eq 1 ]; then
    rm -f "$entry" "$icon"
    refresh_caches
    printf 'removed %s and %s\n' "$entry" "$icon"
    exit 0
fi

if [ ! -d "$bin_dir" ]; then
    printf 'no such folder: %s\n(build the reader first, or name the folder that holds %s)\n' \
        "$bin_dir" "$PROGRAM" >&2
    exit 1
fi
bin_dir=$(CDPATH= cd -- "$bin_dir" && pwd)
program=$bin_dir/$PROGRAM
case $program in
    *'
'*)
        echo "the path of $PROGRAM must not contain a line break" >&2
        exit 1
        ;;
esac
case $program in
    *%*)
        # Written as %% as the format asks, but GLib-based menus look for the program under the
        # unexpanded name and then leave the entry out.
        printf 'warning: the path of %s contains %%; some desktops will not start it from there\n' \
            "$PROGRAM" >&2
        ;;
esac
if [ ! -x "$program" ]; then
    printf 'note: %s is not there yet; the menu shows the entry once it is built\n' "$program" >&2
fi

# The Exec value: the path in double quotes, with the escapes of the desktop entry format (inside
# quotes \ " ` $ take a backslash, which the string level doubles; % is written %%).
exec_path=$(printf '%s' "$program" |
    sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\\\"/g' -e 's/`/\\\\`/g' -e 's/\$/\\\\$/g' -e 's/%/%%/g')
# TryExec is a plain string: only the backslash is escaped.
try_exec=$(printf '%s' "$program" | sed -e 's/\\/\\\\/g')

mkdir -p "$apps_dir" "$icon_dir"
# Written beside its place and moved there once complete and valid.
tmp_dir=$(mktemp -d "$apps_dir/.pelorin.XXXXXX")
trap 'rm -rf "$tmp_dir"' EXIT
tmp=$tmp_dir/pelorin.desktop
EXEC_LINE="Exec=\"$exec_path\" %u" TRY_EXEC_LINE="TryExec=$try_exec" awk '
    /^Exec=/ { print ENVIRON["EXEC_LINE"]; print ENVIRON["TRY_EXEC_LINE"]; next }
    { print }
' "$ROOT/reader/desktop/pelorin.desktop" >"$tmp"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$tmp"
fi
chmod 644 "$tmp"
mv -f "$tmp" "$entry"
cp -f "$ROOT/reader/desktop/pelorin.svg" "$icon"
chmod 644 "$icon"
refresh_caches
printf 'installed %s (starts %s) and %s\n' "$entry" "$program" "$icon"
