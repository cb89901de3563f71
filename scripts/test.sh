#!/usr/bin/env bash
# Sets up, builds and runs every test: Qt for Windows when its cache is not complete
# (scripts/build-qt-windows.sh), the Windows build (MinGW-w64: k40ctl.exe, the window and the
# installer), the normal build with the Windows programs tested under Wine among its tests, then
# the address and undefined-behaviour sanitizer build, all with warnings as errors, then the
# Debian package built and checked (scripts/package.sh, scripts/check-package.sh), then a short
# run of every fuzz entry point (when clang is there). The package and fuzz builds run beside the
# sanitizer tests, at the lowest priority. Fails when any test fails, a package check fails or
# a fuzz run finds something. At the end it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

# Stage times, printed at the end (also when a stage fails).
timings=()
stage_name=""
stage_start=$SECONDS
end_stage() {
    [ -z "$stage_name" ] || timings+=("$(printf '%6d s  %s' $((SECONDS - stage_start)) "$stage_name")")
    stage_name=""
}
stage() {
    end_stage
    stage_name=$1
    stage_start=$SECONDS
    echo "== $*"
}
# A build beside the tests: `beside LOG COMMAND...` starts it at the lowest priority with its
# output in LOG; `finish_beside` waits for it and shows LOG when it failed.
beside_pid=""
beside_log=""
beside() {
    beside_log=$1
    shift
    setsid nice -n 19 "$@" >"$beside_log" 2>&1 &  # its own process group, stopped as one
    beside_pid=$!
}
finish_beside() {
    local pid=$beside_pid
    beside_pid=""
    if ! wait "$pid"; then
        cat "$beside_log"
        echo "test: failed: see $beside_log" >&2
        exit 1
    fi
}
print_timings() {
    [ -z "$beside_pid" ] || kill -- -"$beside_pid" 2>/dev/null || true
    end_stage
    echo "== stage times"
    printf '%s\n' "${timings[@]}"
    printf '%6d s  in all\n' "$SECONDS"
}
trap print_timings EXIT

stage "set-up (Debian packages)"
scripts/setup.sh
jobs=${K40_TEST_JOBS:-4}  # most tests wait on the line, not the processor

stage "source format"
scripts/format.sh --check

windows=()
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; }; then
    stage "Qt for Windows" "(built once into a cache outside the clone)"
    scripts/build-qt-windows.sh >/dev/null
    stage "Windows build" "(MinGW-w64: k40ctl.exe, the window, the installer; their tests run" \
        "under Wine with the normal build's tests)"
    scripts/build-windows.sh build-win -DK40_WERROR=ON
    windows=(-DK40_WINDOWS_BUILD_DIR="$PWD/build-win")
else
    echo "== Windows build: skipped, the MinGW-w64 cross compiler or Wine is not installed"
fi

stage "normal build"
scripts/build.sh build -DK40_WERROR=ON "${windows[@]}"

stage "normal tests (with the Windows programs under Wine)"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "sanitizer build (address, undefined)"
scripts/build.sh build-asan -DK40_WERROR=ON -DK40_SANITIZE=ON -DK40_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug

# The tests mostly wait on the line, so the next builds run beside them at the lowest priority:
# they take only the processor time the tests leave.
fuzz=false
command -v clang++ >/dev/null && fuzz=true
stage "sanitizer tests, the Debian package and fuzz builds beside them"
beside build-package.log bash -c "scripts/package.sh && { ! $fuzz || scripts/fuzz.sh --build-only; }"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage "Debian package (build-package/)"
finish_beside
scripts/check-package.sh

if $fuzz; then
    stage "fuzz entry points" "(clang, ${K40_FUZZ_SECONDS:-12} s each)"
    scripts/fuzz.sh "${K40_FUZZ_SECONDS:-12}"
else
    echo "== fuzz entry points: skipped, clang++ is not installed"
fi
