#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the address and undefined-behaviour
# sanitizer build, both with warnings as errors, then a short run of every fuzz entry point (when
# clang is there). Fails when any test fails or a fuzz run finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${K40_TEST_JOBS:-4}  # most tests wait on the line, not the processor

echo "== source format"
scripts/format.sh --check

echo "== normal build"
scripts/build.sh build -DK40_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build (address, undefined)"
scripts/build.sh build-asan -DK40_WERROR=ON -DK40_SANITIZE=ON -DK40_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null; then
    echo "== fuzz entry points (clang, ${K40_FUZZ_SECONDS:-12} s each)"
    scripts/fuzz.sh "${K40_FUZZ_SECONDS:-12}"
else
    echo "== fuzz entry points: skipped, clang++ is not installed"
fi
