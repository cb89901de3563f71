#!/usr/bin/env bash
# Builds the libFuzzer entry points with clang (build-fuzz/) and runs each for a while; fails when
# any of them finds a crash, a leak or undefined behaviour.
#   scripts/fuzz.sh [seconds per entry point, default 12]
#   scripts/fuzz.sh --build-only   builds them, runs nothing
# Each entry point keeps its corpus in build-fuzz/corpus/<name> and starts from the seeds in
# fuzz/seeds/<name> (fuzz_bmp from tests/data/bmp). A finding is saved as
# build-fuzz/findings/<name>/crash-...; run the entry point with that file to see it again.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-12}
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DK40_FUZZ=ON -DK40_WERROR=ON \
    -DK40_BUILD_TESTS=OFF -DK40_BUILD_BENCH=OFF -DK40_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz --target fuzz ${K40_BUILD_JOBS:+-j "$K40_BUILD_JOBS"}
[ "$seconds" != --build-only ] || exit 0

failed=0
for program in build-fuzz/fuzz/fuzz_*; do
    name=$(basename "$program")
    corpus=build-fuzz/corpus/$name
    findings=build-fuzz/findings/$name
    mkdir -p "$corpus" "$findings"
    seeds=fuzz/seeds/$name
    [ "$name" = fuzz_bmp ] && seeds=tests/data/bmp
    [ -d "$seeds" ] || seeds=
    log=build-fuzz/$name.log
    if "$program" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" $seeds >"$log" 2>&1; then
        printf '%-24s %s\n' "$name" "$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
            grep -o '[0-9]*$') runs, no finding"
    else
        printf '%-24s FAILED, see %s\n' "$name" "$log"
        tail -n 40 "$log"
        failed=1
    fi
done
exit $failed
