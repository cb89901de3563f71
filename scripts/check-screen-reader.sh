#!/usr/bin/env bash
# Reads the window's values through AT-SPI, as a screen reader does (scripts/screen_reader_check.py),
# with the window on the built-in simulated printer and a D-Bus session of its own, on a virtual
# display (Xvfb), or on the display that K40_DISPLAY names.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
config=$(mktemp -d)
runtime=$(mktemp -d)
trap 'rm -rf "$config" "$runtime"' EXIT
export K40_CONFIG_DIR="$config" XDG_RUNTIME_DIR="$runtime" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
session='
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    bus=$!
    build/gui/k40-device-manager --simulate </dev/null >/dev/null 2>&1 &
    window=$!
    status=0
    timeout 120 /usr/bin/python3 scripts/screen_reader_check.py || status=$?
    kill "$window" "$bus" 2>/dev/null || true
    wait 2>/dev/null || true
    exit $status'
if [ -n "${K40_DISPLAY:-}" ]; then
    DISPLAY="$K40_DISPLAY" dbus-run-session -- bash -c "$session"
else
    xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c "$session"
fi
