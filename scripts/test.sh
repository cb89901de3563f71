#!/usr/bin/env bash
# Sets up, builds and runs every test: Qt for Windows when its cache is not complete
# (scripts/build-qt-windows.sh), the Windows build (MinGW-w64: k40ctl.exe, the window and the
# installer), the normal build with the Windows programs tested under Wine among its tests, then
# the address and undefined-behaviour sanitizer build, all with warnings as errors, then the
# Debian package built and checked
# (scripts/package.sh, scripts/check-package.sh), then a short run of every fuzz entry point (when
# clang is there). Fails when any test fails, a package check fails or a fuzz run finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${K40_TEST_JOBS:-4}  # most tests wait on the line, not the processor

echo "== source format"
scripts/format.sh --check

windows=()
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; }; then
    echo "== Qt for Windows (built once into a cache outside the clone; the first time takes" \
        "about 36 minutes on two cores)"
    scripts/build-qt-windows.sh >/dev/null
    echo "== Windows build (MinGW-w64: k40ctl.exe, the window, the installer; their tests run" \
        "under Wine with the normal build's tests)"
    scripts/build-windows.sh build-win -DK40_WERROR=ON
    windows=(-DK40_WINDOWS_BUILD_DIR="$PWD/build-win")
else
    echo "== Windows build: skipped, the MinGW-w64 cross compiler or Wine is not installed"
fi

echo "== normal build"
scripts/build.sh build -DK40_WERROR=ON "${windows[@]}"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build (address, undefined)"
scripts/build.sh build-asan -DK40_WERROR=ON -DK40_SANITIZE=ON -DK40_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Debian package (build-package/)"
scripts/package.sh
scripts/check-package.sh

if command -v clang++ >/dev/null; then
    echo "== fuzz entry points (clang, ${K40_FUZZ_SECONDS:-12} s each)"
    scripts/fuzz.sh "${K40_FUZZ_SECONDS:-12}"
else
    echo "== fuzz entry points: skipped, clang++ is not installed"
fi
