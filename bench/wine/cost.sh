#!/usr/bin/env bash
# Whole-program cost under Wine: runs ondrivel.exe and the idle reference side by side in one
# virtual desktop for a number of seconds (default 60) and reports the CPU seconds each used,
# their ratio and the peak memory of each, read from /proc.
set -euo pipefail
build="$(cd "${1:?usage: cost.sh BUILD_WINDOWS_DIR [SECONDS]}" && pwd)"
seconds="${2:-60}"
exe="$build/ondrivel.exe"
reference="$build/idle_reference.exe"
[ -f "$exe" ] && [ -f "$reference" ] || { echo "build the windows preset first"; exit 1; }

export WINEPREFIX="$build/cost-prefix"
export WINEDEBUG=-all
display=120
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x800 /f >/dev/null 2>&1

# The Windows process runs as a Linux process whose command line names the exe.
find_pid() { pgrep -f -n "$1" || true; }
wine "$exe" >/dev/null 2>&1 &
wine "$reference" >/dev/null 2>&1 &
sleep 5
program_pid="$(find_pid 'ondrivel\.exe')"
reference_pid="$(find_pid 'idle_reference\.exe')"
[ -n "$program_pid" ] && [ -n "$reference_pid" ] || { echo "could not find both processes"; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"
p0="$(ticks "$program_pid")"; r0="$(ticks "$reference_pid")"
sleep "$seconds"
p1="$(ticks "$program_pid")"; r1="$(ticks "$reference_pid")"
peak() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
program_peak="$(peak "$program_pid")"; reference_peak="$(peak "$reference_pid")"

awk -v p=$((p1 - p0)) -v r=$((r1 - r0)) -v hz="$hz" -v s="$seconds" -v pm="$program_peak" -v rm="$reference_peak" 'BEGIN {
    printf "over %d s: ondrivel.exe %.2f CPU s, reference %.2f CPU s, ratio %s\n", s, p / hz, r / hz, (r > 0 ? sprintf("%.2f", p / r) : "n/a (reference used < 1 tick)")
    printf "peak memory (VmHWM): ondrivel.exe %.1f MiB, reference %.1f MiB\n", pm / 1024, rm / 1024
}'
printf 'ondrivel.exe size: %d bytes\n' "$(stat -c %s "$exe")"
