#!/usr/bin/env bash
# Sets up, builds and runs the tool's main job. Without a printer it prints a short receipt on
# the built-in simulated printer and shows what went over the line. Options go to k40-demo
# (--port DEVICE to print on a real printer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
exec build/cli/k40-demo "$@"
