#!/usr/bin/env bash
# End-to-end tests of ondrivel.exe under Wine, as a user would meet it: its windows and
# the strip on screen, the notification icon and its menu, a second start, --probe, Exit,
# its resources, the real registry, Japanese, and the release package.
#
#   tests/e2e/run.sh <build/windows folder> [test name...]
#   UPDATE_SCREENSHOT=1 tests/e2e/run.sh build/windows strip   # also writes docs/strip.png
#
# Starts its own Xvfb on a free display and a Wine server for a private prefix under the
# build folder (created once, reused by every test of the run), runs every test_* function
# of scenarios/ (or the named ones) in the order of their names and ends every process it
# started, also on failure or Ctrl-C. Prints "N passed, M failed" last and exits non-zero
# when anything failed.
#
# lib/ holds the harness (harness.sh: processes, results, the program, windows, registry;
# strip.sh: the strip read off the screen; tray.sh: the icon and its menu by mouse);
# scenarios/ one file per group of tests.
#
# Adding a test: write a function test_<name> in a file of scenarios/ that calls pass/fail
# (or check) and, when it starts the program, start_program / stop_program; it is picked up
# by name. Helpers for looking at windows and posting messages are in e2e_helper.exe (see
# its source).
set -uo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 <build/windows folder> [test name...]" >&2
    exit 2
fi
BUILD="$(cd "$1" && pwd)"
shift
E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# shellcheck source=lib/harness.sh
source "$E2E_DIR/lib/harness.sh"
# shellcheck source=lib/strip.sh
source "$E2E_DIR/lib/strip.sh"
# shellcheck source=lib/tray.sh
source "$E2E_DIR/lib/tray.sh"
for scenario in "$E2E_DIR"/scenarios/*.sh; do
    # shellcheck source=/dev/null
    source "$scenario"
done

# ---------------------------------------------------------------------------------------

rm -rf "$LOGS"
mkdir -p "$LOGS"
start_xvfb || exit 1
start_wine || exit 1
start_desktop || exit 1

if [ $# -gt 0 ]; then
    tests=("$@")
else
    mapfile -t tests < <(declare -F | sed -n 's/^declare -f test_//p')
fi
for name in "${tests[@]}"; do
    # A long run (long_<name>, such as the day of scripts/soak_wine.sh) runs only when named.
    run="test_$name"
    declare -F "$run" >/dev/null || run="long_$name"
    if ! declare -F "$run" >/dev/null; then
        fail "$name" "no such test"
        continue
    fi
    current="$name"
    test_failed=0
    echo "== $name"
    clean_settings
    "$run"
    end_programs
    if [ "$test_failed" -ne 0 ] && [ -s "$LOGS/$name.stderr" ]; then
        echo "-- stderr of $name:"
        filter_noise <"$LOGS/$name.stderr" | tail -n 20
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
