#!/usr/bin/env bash
# The fast loop for one change: builds the normal build folder incrementally (set up and
# configured the first time) and runs the tests whose names match PATTERN, a CTest regular
# expression (every test when none is given).
#   scripts/dev.sh [PATTERN]       for example: scripts/dev.sh 'PortOnPty|gui.dukpt_page_test'
# K40_DEV_BUILD names another build folder (default build/), K40_TEST_JOBS the parallel tests.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${K40_DEV_BUILD:-build}
if [ ! -f "$dir/build.ninja" ]; then
    scripts/setup.sh
    scripts/build.sh "$dir" -DK40_WERROR=ON
else
    scripts/build.sh "$dir"
fi
args=(--test-dir "$dir" --output-on-failure -j "${K40_TEST_JOBS:-4}")
[ $# -eq 0 ] || args+=(-R "$1")
ctest "${args[@]}"
