#!/usr/bin/env bash
# Builds and runs the Google Benchmark programs (optimised -O2 build; gcc 12 gives false -Wrestrict errors at -O3).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cd "$ROOT"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIVEL_TESTS=OFF >/dev/null
cmake --build build/bench -j "$JOBS"
shopt -s nullglob
for program in build/bench/bench_*; do
    echo "== ${program##*/}"
    "$program" "$@"
done
