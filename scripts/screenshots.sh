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
# Settings, the injection log and the key ledger of the demonstration stay in the temporary
# folder: its injection never reaches the user's own log or ledger (the default ledger, made
# without asking, lies in the temporary data folder).
K40_CONFIG_DIR="$config" XDG_DATA_HOME="$config/data" K40_LOG_DIR="$config/Log" \
    xvfb-run -a -s "-screen 0 1280x900x24" \
    build/gui/k40-gui-screenshots "$out"
