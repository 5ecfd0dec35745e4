#!/usr/bin/env bash
# The long random soak: the whole program on the simulated Windows for 100,000 refresh ticks
# (ONDRIVEL_SOAK_TICKS) with random events and faults, under ASan and UBSan. A fresh seed
# each time unless ONDRIVEL_SOAK_SEED is given; the seed is printed so a failure can be
# repeated. Usage: scripts/soak.sh [runs] (default 1; each run takes a new seed).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs="${1:-1}"
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cd "$ROOT"
# SOAK_BUILD_DIR builds elsewhere than the sanitize preset's folder, with the same options.
build="${SOAK_BUILD_DIR:-build/sanitize}"
if [ -z "${SOAK_BUILD_DIR:-}" ]; then
    cmake --preset sanitize >/dev/null
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDRIVEL_SANITIZE=ON -DONDRIVEL_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j "$JOBS" --target test_robust

export ONDRIVEL_SOAK_TICKS="${ONDRIVEL_SOAK_TICKS:-100000}"
given_seed="${ONDRIVEL_SOAK_SEED:-}"
for ((run = 1; run <= runs; ++run)); do
    if [ -n "$given_seed" ]; then
        seed="$given_seed"
    else
        seed="0x$(od -An -N8 -tx8 /dev/urandom | tr -d ' \n')"
    fi
    echo "== soak $run of $runs: ONDRIVEL_SOAK_SEED=$seed ONDRIVEL_SOAK_TICKS=$ONDRIVEL_SOAK_TICKS"
    started=$SECONDS
    ONDRIVEL_SOAK_SEED="$seed" "$build/test_robust" --gtest_filter='Soak.*' --gtest_brief=1 ||
        { echo "soak failed; repeat it with ONDRIVEL_SOAK_SEED=$seed"; exit 1; }
    echo "   passed in $((SECONDS - started)) s"
done
