#!/usr/bin/env bash
# The shipped exe's CPU time as the work grows: 0, 1,600, 20,000 and 60,000 engine instances
# through the graphics doubles, each beside the idle reference, in the Wine end-to-end harness
# (tests/e2e/scenarios/cost.sh). Prints a table. A measurement: other work on the machine
# slows both processes alike, which is why the reference runs beside the exe.
#
#   bench/wine/cost_instances.sh <build/windows folder> [seconds per count, default 60]
set -euo pipefail
build="${1:?usage: cost_instances.sh BUILD_WINDOWS_DIR [SECONDS]}"
COST_SECONDS="${2:-60}" exec "$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e/run.sh" "$build" cost_by_instances
