#!/usr/bin/env bash
# The formatter and the static analyser over the project's own C++: clang-format must leave
# every file as it is, and clang-tidy (.clang-tidy) must find nothing in src/ outside the
# win32 backend, which only the Windows build compiles. Needs the native build's
# compile_commands.json (the native preset writes it).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages clang-format clang-tidy
cd "$ROOT"

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ok (${#files[@]} files)"

[ -f build/native/compile_commands.json ] || { echo "build/native/compile_commands.json is missing: configure the native preset first" >&2; exit 1; }
run-clang-tidy -quiet -p build/native -j "$JOBS" "$ROOT/src/(app|adapters|engines|render|tray|probe|common|main|platform/sim)/" >build/clang-tidy.log 2>&1 || {
    grep -E 'warning:|error:' -A3 build/clang-tidy.log >&2
    echo "clang-tidy found problems (build/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: ok"
