#!/usr/bin/env bash
# Sets up, builds and runs the tool's main job.
#   scripts/run.sh                 the window on the built-in simulated printer (with a display);
#                                  without a display, the command-line demonstration
#   scripts/run.sh --demo          the command-line demonstration
#   scripts/run.sh ARGS...         k40ctl ARGS... (for example: -p /dev/ttyUSB0 print --text Hi)
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what building and running needs, built without tests and benchmarks in build-run/.
scripts/setup.sh --run
scripts/build.sh build-run -DK40_BUILD_TESTS=OFF -DK40_BUILD_BENCH=OFF >/dev/null

if [ $# -eq 0 ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "Opening the K40 Device Manager window on the built-in simulated printer."
        exec build-run/gui/k40-device-manager --simulate
    fi
    echo "No display here (DISPLAY is not set), so no window: showing the command-line"
    echo "demonstration instead. On a desktop, scripts/run.sh opens the window."
elif [ "$1" = "--demo" ]; then
    shift
else
    exec build-run/cli/k40ctl "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() { printf '\n== %s\n$ %s\n' "$1" "${*:2}"; "${@:2}"; }

step "A receipt, with every byte on the line" build-run/cli/k40-demo
step "The printer command catalogue (first entries)" bash -c 'build-run/cli/k40ctl catalog | head -6'
step "Print a command and text" \
    build-run/cli/k40ctl --simulate print --command "Initialize printer" --text 'Hello from k40ctl\n'
printf '%%B4111111111111111^DOE/JOHN^2512101?|;4111111111111111=2512101?|\n' >"$work/cards.txt"
step "Read a card swipe" build-run/cli/k40ctl --simulate --sim-swipes "$work/cards.txt" msr read --count 1
step "A picture as raster commands (first lines)" \
    bash -c 'build-run/cli/k40ctl image-cmd tests/data/bmp/pic16x2.bmp | head -4'
step "Build a picture resource file" \
    build-run/cli/k40ctl build-res --form pic -o "$work/logos.pic" tests/data/bmp/pic8x8.bmp
printf '0123456789ABCDEFFEDCBA9876543210\n00000000000000000000000000000000\n' >"$work/parts.txt"
step "Key check values of a BDK (ANSI X9.24-1 test key)" \
    build-run/cli/k40ctl dukpt kcv --type bdk --ksn FFFF9876543210E00000 --key-file "$work/parts.txt"
printf '\nMore: build-run/cli/k40ctl --help; the window: build-run/gui/k40-device-manager --simulate\n'
