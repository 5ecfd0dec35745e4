#!/usr/bin/env bash
# Builds ondrivel.exe and runs it under Wine as a Windows user would meet it: in a 1280x800
# virtual desktop (on Xvfb when there is no display) whose taskbar has taken its part of the
# work area before the program starts. Runs until Exit in the icon's menu or Ctrl-C; the
# arguments go to the program. With --probe it prints the program's report and ends (no
# window opens, so there is nothing to look at on the desktop).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$ROOT/scripts/wine_desktop.sh"

need_packages "${BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
cd "$ROOT"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"
run_in_desktop "$ROOT/build/windows" "$@"
