#!/usr/bin/env bash
# Runs every test: native tests, the style and shell checks, the sanitizer build, the fuzz
# targets briefly, the end-to-end tests of the real exe under Wine and a 3-minute day of it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
cd "$ROOT"
started=$SECONDS
step() { printf '\n== %s (%ds)\n' "$*" $((SECONDS - started)); }

step "layering of includes"
python3 "$ROOT/scripts/check_layers.py"

step "native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native -j "$JOBS"
ctest --preset native

step "formatting (clang-format) and static analysis (clang-tidy)"
"$ROOT/scripts/check_style.sh"

step "shell scripts (shellcheck)"
"$ROOT/scripts/check_shell.sh"

step "sanitizer build (ASan + UBSan) and tests"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$JOBS"
ctest --preset sanitize

step "fuzz targets, briefly, from the seed corpora"
"$ROOT/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"

step "windows build and end-to-end tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"
"$ROOT/tests/e2e/run.sh" "$ROOT/build/windows"

step "a day of the shipped exe under Wine, 3 minutes (seed 42; ./scripts/soak_wine.sh 3 draws a new one)"
"$ROOT/scripts/soak_wine.sh" 3 42

step "the release package, built twice from clean clones of HEAD"
JOBS="$JOBS" "$ROOT/tests/e2e/release_check.sh"

step "all tests passed"
