#!/usr/bin/env bash
# Configures and builds one build folder incrementally.
#   scripts/build.sh [build-dir] [extra cmake options...]
# The folder is configured when it is new, and again whenever options are given (so that an
# existing folder takes them); the build itself is always incremental.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
# ccache, where installed, keeps rebuilds of a fresh clone short: paths are hashed relative to
# the clone and the working folder is left out of the hash (else every compilation with debug
# information, that is nearly all of ours, would miss in a clone at another path), so clones in
# other folders share the cache. The debug information may then name the folder of the clone
# that compiled the file first.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
fi
cmake --build "$dir" ${K40_BUILD_JOBS:+-j "$K40_BUILD_JOBS"}
