#!/usr/bin/env bash
# Makes a picture of each page of the Windows window (k40-device-manager.exe's pages, built by
# scripts/build-windows.sh against Qt for Windows) under Wine, with the windows platform plugin on
# a virtual display (Xvfb), into docs/screenshots/windows/ (or the folder given). The window talks
# to k40-printer-sim through COM12 of a private Wine prefix, linked to the simulator's
# pseudo-terminal; card swipes reach the simulator through a pipe to its control commands.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-docs/screenshots/windows}" && cd "${1:-docs/screenshots/windows}" && pwd)
scripts/setup.sh
if ! scripts/build-qt-windows.sh --cached >/dev/null; then
    echo "screenshots-windows: Qt for Windows is not built yet (scripts/build-qt-windows.sh)" >&2
    exit 1
fi
scripts/build-windows.sh build-win >/dev/null
scripts/build.sh build >/dev/null
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

work=$(mktemp -d)
sim_pid=""
xvfb_pid=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Every Wine process of the prefix runs on the virtual display, so that its desktop is there too.
Xvfb -displayfd 4 -screen 0 1280x900x24 -nolisten tcp 4>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 300); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshots-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 "$wine" wineboot -i >"$work/wineboot.log" 2>&1
# Windows' own fonts are not in Wine (which then draws the text of edits in none at all): the
# nearest fonts here stand in for them.
replace_font() {
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$1" /d "$2" /f >/dev/null 2>&1
}
for font in "Segoe UI" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
    replace_font "$font" "DejaVu Sans"
done
replace_font "Courier New" "DejaVu Sans Mono"

# The simulated printer, its control commands read from a pipe that stays open for writing.
mkfifo "$work/commands"
build/sim/k40-printer-sim --erase-time 50 <"$work/commands" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/commands"
for _ in $(seq 1 100); do
    device=$(head -n1 "$work/sim.out" 2>/dev/null || true)
    [ -n "$device" ] && break
    sleep 0.1
done
[ -n "${device:-}" ] || { echo "screenshots-windows: the simulator did not start" >&2; exit 1; }
ln -sf "$device" "$WINEPREFIX/dosdevices/com12"

folder=build-win/k40-device-manager
cp build-win/gui/k40-gui-screenshots.exe "$folder/"
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
LC_ALL=C.UTF-8 QT_QPA_PLATFORM=${K40_WINE_QPA:-windows} timeout 600 "$wine" "$folder/k40-gui-screenshots.exe" \
    "$(windows_path "$out")" --port COM12 --sim-commands "$(windows_path "$work/commands")" |
    tr -d '\r'
rm -f "$folder/k40-gui-screenshots.exe"
