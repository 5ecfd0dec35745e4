#!/usr/bin/env bash
# A long day of the shipped ondrivel.exe under Wine with the graphics doubles, while the
# machine around it changes on a seeded schedule (tests/e2e/scenarios/day.sh): its memory,
# GDI objects, the session's USER handles and the doubles' open handles and queries are
# recorded every minute and must not grow; the strip and a probe must show what the schedule
# implies at each checkpoint. Prints the schedule, the seed and the figures as a table.
#
#   ./scripts/soak_wine.sh MINUTES [SEED]     (at least 2 minutes; a random seed when none is given)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

minutes="${1:?usage: soak_wine.sh MINUTES [SEED]}"
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 2 ]; then
    echo "MINUTES: a whole number, at least 2" >&2
    exit 2
fi
need_packages "${BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
cd "$ROOT"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS" >/dev/null
DAY_MINUTES="$minutes" DAY_SEED="${2:-}" exec "$ROOT/tests/e2e/run.sh" "$ROOT/build/windows" day
