#!/usr/bin/env bash
# Runs each libFuzzer target for the given number of seconds (default 60) from its seed corpus.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

seconds="${1:-60}"
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cd "$ROOT"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
shopt -s nullglob
for target in build/fuzz/fuzz_*; do
    name="${target##*/fuzz_}"
    corpus="fuzz/corpus/$name"
    work="build/fuzz/corpus-$name"
    mkdir -p "$work"
    # Seeds the working corpus once; what the fuzzer found there before stays.
    if [ -d "$corpus" ]; then cp -n "$corpus"/* "$work"/ 2>/dev/null || true; fi
    echo "fuzz_$name: ${seconds}s"
    log="build/fuzz/$name.log"
    status=0
    "$target" -max_total_time="$seconds" -seed=1 -print_final_stats=1 "$work" >"$log" 2>&1 || status=$?
    grep -E "stat::number_of_executed_units|ERROR|SUMMARY" "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log"
        echo "fuzz_$name failed (exit $status); the crashing input is in the working folder"
        exit 1
    fi
done
