#!/usr/bin/env bash
# Builds ondrivel.exe and runs it under Wine in a virtual desktop (on Xvfb when there is no display).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "${BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"

export WINEPREFIX="${WINEPREFIX:-$ROOT/build/windows/run-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ -z "${DISPLAY:-}" ]; then
    display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    export DISPLAY=":$display"
    sleep 1
    echo "No display: running on Xvfb $DISPLAY (take a look with: DISPLAY=$DISPLAY import -window root shot.png)"
fi
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
echo "Running ondrivel.exe (right-click its icon in the virtual desktop's taskbar for the menu; Exit ends it)"
wine explorer /desktop=Ondrivel,1280x800 "$ROOT/build/windows/ondrivel.exe" "$@" 2> >(grep -v "wine32 is missing" >&2)
