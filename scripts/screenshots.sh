#!/usr/bin/env bash
# Makes a picture of each page of the window on the built-in simulated printer, under a virtual
# display (Xvfb), into docs/screenshots/ (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
scripts/setup.sh
scripts/build.sh build >/dev/null
mkdir -p "$out"
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
K40_CONFIG_DIR="$config" xvfb-run -a -s "-screen 0 1280x900x24" \
    build/gui/k40-gui-screenshots "$out"
