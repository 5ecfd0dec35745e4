#!/usr/bin/env bash
# Whole-program cost under Wine: runs ondrivel.exe and the idle reference side by side in one
# virtual desktop for a number of seconds (default 60) and reports the CPU seconds each used,
# their ratio and the peak memory of each, read from /proc.
#
#   bench/wine/cost.sh <build/windows folder> [seconds]
#
# Both run in a Wine prefix of this script's own (<build>/cost-prefix), on an Xvfb of its own.
# Each Windows process is found by that prefix: among this user's processes, the one whose
# environment holds this WINEPREFIX and whose command line names the exe. So another
# instance of the program on the machine (another prefix, another user) is never measured,
# and one run at a time may use the prefix.
set -euo pipefail
usage="usage: cost.sh BUILD_WINDOWS_DIR [SECONDS]"
build="$(cd "${1:?$usage}" && pwd)"
seconds="${2:-60}"
exe="$build/ondrivel.exe"
reference="$build/idle_reference.exe"
if [ ! -f "$exe" ] || [ ! -f "$reference" ]; then
    echo "build the windows preset first" >&2
    exit 1
fi

export WINEPREFIX="$build/cost-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts on wineboot
mkdir -p "$WINEPREFIX"
exec {lock}>"$WINEPREFIX/.cost.lock"
flock -n "$lock" || { echo "another cost.sh uses $WINEPREFIX" >&2; exit 1; }

display=120
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
started=()
cleanup() {
    # Every Windows process of this prefix (and only those), then what was started here.
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" "${started[@]}" 2>/dev/null || true
    wait "$xvfb_pid" "${started[@]}" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x800 /f >/dev/null 2>&1

# prefix_pids <exe file name>: this user's processes of this prefix running that exe, one a
# line. Wine runs a Windows process as a Linux process whose first argument is the exe's
# path (Windows or Unix form) and whose environment is the one wine was started with.
prefix_pids() {
    local name="$1" proc pid first
    for proc in /proc/[0-9]*; do
        pid="${proc#/proc/}"
        [ -O "$proc" ] || continue
        tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -q -x -F "WINEPREFIX=$WINEPREFIX" || continue
        first="$(tr '\0' '\n' 2>/dev/null <"$proc/cmdline" | head -n 1)"
        first="${first##*[\\/]}"
        [ "${first,,}" = "${name,,}" ] && echo "$pid"
    done
    return 0
}
# the_pid <exe file name>: the one such process, or a message and failure.
the_pid() {
    local pids
    pids="$(prefix_pids "$1")"
    case "$(grep -c . <<<"$pids")" in
        1) echo "$pids" ;;
        0) echo "no $1 runs in $WINEPREFIX" >&2; return 1 ;;
        *) echo "more than one $1 runs in $WINEPREFIX: $(tr '\n' ' ' <<<"$pids")" >&2; return 1 ;;
    esac
}

wine "$exe" >/dev/null 2>&1 &
started+=($!)
wine "$reference" >/dev/null 2>&1 &
started+=($!)
sleep 5
program_pid="$(the_pid ondrivel.exe)"
reference_pid="$(the_pid idle_reference.exe)"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"
p0="$(ticks "$program_pid")"
r0="$(ticks "$reference_pid")"
sleep "$seconds"
p1="$(ticks "$program_pid")"
r1="$(ticks "$reference_pid")"
peak() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
program_peak="$(peak "$program_pid")"
reference_peak="$(peak "$reference_pid")"

awk -v p=$((p1 - p0)) -v r=$((r1 - r0)) -v hz="$hz" -v s="$seconds" -v pm="$program_peak" -v rm="$reference_peak" 'BEGIN {
    printf "over %d s: ondrivel.exe %.2f CPU s, reference %.2f CPU s, ratio %s\n", s, p / hz, r / hz, (r > 0 ? sprintf("%.2f", p / r) : "n/a (reference used < 1 tick)")
    printf "peak memory (VmHWM): ondrivel.exe %.1f MiB, reference %.1f MiB\n", pm / 1024, rm / 1024
}'
printf 'ondrivel.exe size: %d bytes\n' "$(stat -c %s "$exe")"
