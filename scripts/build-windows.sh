#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) into build-win/ (or
# the folder given): cli/k40ctl.exe, linked statically so that it runs on a Windows PC without any
# other file, and tests/tests.exe, the unit tests that need neither the simulator nor OpenSSL.
#   scripts/build-windows.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
shift || true
scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DK40_BUILD_GUI=OFF "$@"
