# shellcheck shell=bash
# Wine's virtual desktop as a Windows user meets it, shared by the run command (scripts/run.sh)
# and the end-to-end harness (tests/e2e/run.sh): an Xvfb when there is no screen, a Wine
# server of our own for the prefix, the prefix set up for a 1280x800 virtual desktop, and the
# desktop's work area settled before the program starts.
#
# Wine's taskbar takes its part of the work area only while it shows a notification icon,
# and sends no work-area change when it does; on Windows the work area is settled before
# any program starts. So a helper holds an icon of its own until the taskbar has taken its
# part, and only then does the program start.
#
# Callers set BUILD (the folder of the exes: Wine's working folder, e2e_helper.exe in it),
# LOGS (a folder for the logs) and WINEPREFIX. The functions set xvfb_pid, wineserver_pid,
# hold_pid and DISPLAY; the caller ends what they started (stop_wine_desktop does).

xvfb_pid=""
wineserver_pid=""
hold_pid=""

# wine with a time limit, the build folder as working directory (Wine maps it to Z:\...) and
# stderr into the log.
desktop_wine() {
    local limit="$1"
    shift
    (cd "$BUILD" && timeout --kill-after=5 "$limit" wine "$@" 2>>"$LOGS/wine.stderr")
}

desktop_helper() {
    desktop_wine 30 "$BUILD/e2e_helper.exe" "$@"
}

# The primary monitor's work area as "l,t,r,b".
desktop_work_area() {
    desktop_helper workarea | tr -d '\r' | sed -n 's/^workarea=//p'
}

# start_xvfb [first display number]: an Xvfb of 1280x800 on the first free display from there.
start_xvfb() {
    local display="${1:-90}"
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    # In a session of its own, as the Wine server below: a Ctrl-C in the terminal goes to the
    # script and the Windows programs, and the script then ends these two itself, in order.
    setsid Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$display" ] && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start on $DISPLAY" >&2
    return 1
}

# A persistent server for the prefix, so that it is ours to end and no run leaves one.
start_wineserver() {
    setsid wineserver -f -p >>"$LOGS/wineserver.log" 2>&1 &
    wineserver_pid=$!
    sleep 0.5
    if ! kill -0 "$wineserver_pid" 2>/dev/null; then
        echo "the Wine server did not start:" >&2
        cat "$LOGS/wineserver.log" >&2
        wineserver_pid=""
        return 1
    fi
}

stop_wineserver() {
    wineserver -k 2>/dev/null
    wait "$wineserver_pid" 2>/dev/null
    wineserver_pid=""
}

# The prefix (created the first time, which takes a minute) set up for a virtual desktop.
start_wine() {
    mkdir -p "$WINEPREFIX"
    export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts on wineboot
    # A server left over for this prefix (an interrupted run) would tie it to another display.
    wineserver -k 2>/dev/null && sleep 1
    start_wineserver || return 1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Creating the Wine prefix $WINEPREFIX (once; takes a minute)"
        desktop_wine 300 wineboot -i >/dev/null || {
            echo "wineboot failed:" >&2
            tail -n 20 "$LOGS/wine.stderr" >&2
            return 1
        }
    fi
    # No crash dialog; a virtual desktop, so that a plain "wine ondrivel.exe" runs in it
    # with its taskbar and notification area, and wine's exit status is the program's.
    desktop_wine 60 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null &&
        desktop_wine 60 reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null &&
        desktop_wine 60 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x800 /f >/dev/null ||
        return 1
    # The desktop that wineboot or reg started does not know the setting yet: start afresh.
    stop_wineserver
    start_wineserver
}

# settle_desktop <ms>: the virtual desktop held up by the helper's notification icon for up
# to <ms> (hold_pid), waited for until its taskbar holds part of the work area, up to a minute
# each (a loaded machine is slow here). 0 when settled, with the work area in
# settled_work_area; 1 when no taskbar appeared; 2 when the work area stayed the whole screen
# (no virtual desktop: as when the prefix's first desktop came up before the setting was stored).
settled_work_area=""
settle_desktop() {
    (cd "$BUILD" && exec wine "$BUILD/e2e_helper.exe" hold "$1" >/dev/null 2>>"$LOGS/desktop.stderr") &
    hold_pid=$!
    desktop_helper wait Shell_TrayWnd present 60000 || return 1
    local previous="" area deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        area="$(desktop_work_area)"
        settled_work_area="$area"
        [ -n "$area" ] && [ "$area" = "$previous" ] && [ "$area" != "0,0,1280,800" ] && return 0
        previous="$area"
        sleep 0.5
    done
    return 2
}

# The helper's icon goes (its timer message ends it); the taskbar keeps its part of the work
# area as long as another icon shows.
release_desktop() {
    [ -n "$hold_pid" ] || return 0
    desktop_helper post KESTRO.E2E.Hold 0x0113 >/dev/null  # WM_TIMER
    for _ in $(seq 50); do
        kill -0 "$hold_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$hold_pid" 2>/dev/null
    wait "$hold_pid" 2>/dev/null
    hold_pid=""
}

# Ends what the functions above started: the helper, every Wine process of the prefix, Xvfb.
stop_wine_desktop() {
    [ -n "$hold_pid" ] && kill "$hold_pid" 2>/dev/null
    if [ -n "$wineserver_pid" ]; then
        wineserver -k 2>/dev/null
        kill "$wineserver_pid" 2>/dev/null
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    local pid
    for pid in $hold_pid $wineserver_pid $xvfb_pid; do
        wait "$pid" 2>/dev/null
    done
    hold_pid=""
    wineserver_pid=""
    xvfb_pid=""
}

# Ctrl-C: the program is asked to close as Exit would (so that its icon goes), then the rest ends.
end_run_on_signal() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        desktop_helper post KESTRO.Ondrivel.Control WM_CLOSE >/dev/null
        for _ in $(seq 50); do
            kill -0 "$program_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    exit 130
}

# run_in_desktop <build folder> [argument...]: the run command's start path. ondrivel.exe in
# the virtual desktop whose work area was settled first, as on Windows, until it ends (Exit
# in its menu) or Ctrl-C here; then everything started here is ended. Its exit status is the
# program's. What it says is what happened: where to look once the strip is shown, or that
# the program ended first. With --probe the program opens no window and prints its report:
# no taskbar is waited for, and nothing is said but the report (and a failing exit status).
run_in_desktop() {
    # Its steps' failures are looked at one by one (the processes it ends may be gone already).
    set +e
    BUILD="$(cd "$1" && pwd)"
    shift
    LOGS="$BUILD/run-logs"
    export WINEPREFIX="${WINEPREFIX:-$BUILD/run-prefix}"
    export WINEDEBUG="${WINEDEBUG:--all}"
    mkdir -p "$LOGS" "$WINEPREFIX"
    local tool
    for tool in "$BUILD/ondrivel.exe" "$BUILD/e2e_helper.exe"; do
        [ -f "$tool" ] || { echo "missing: $tool (build the windows preset)" >&2; return 2; }
    done
    # One run per prefix: a second would restart the first one's server under it.
    exec {run_lock}>"$WINEPREFIX/.ondrivel-run.lock"
    flock -n "$run_lock" || {
        echo "already running in $WINEPREFIX: end that one first (or its leftover Wine processes: WINEPREFIX=$WINEPREFIX wineserver -k)" >&2
        return 1
    }

    program_pid=""
    local screen probe=0 argument
    for argument in "$@"; do
        [ "$argument" = "--probe" ] && probe=1
    done
    trap 'stop_wine_desktop' EXIT
    trap 'end_run_on_signal' INT TERM

    if [ -z "${DISPLAY:-}" ]; then
        start_xvfb 99 || return 1
        screen="display $DISPLAY, an Xvfb without a screen (look with: DISPLAY=$DISPLAY import -window root shot.png)"
    else
        screen="display $DISPLAY, the window titled \"Default - Wine desktop\""
    fi
    start_wine || return 1
    local status=0
    if [ "$probe" -eq 1 ]; then
        run_program "$@" || status=$?
        [ "$status" -eq 0 ] || echo "ondrivel.exe ended with exit status $status" >&2
        return "$status"
    fi
    local settled=0
    settle_desktop 600000 || settled=$?
    case "$settled" in
        0) ;;
        1) echo "the virtual desktop's taskbar did not appear (see $LOGS)" >&2; return 1 ;;
        *) echo "note: the taskbar took no part of the work area ($settled_work_area): the strip may cover it" >&2 ;;
    esac

    run_program "$@" &
    program_pid=$!
    # Until the strip shows or the program ends, for up to 30 s.
    local shown=1
    for _ in $(seq 30); do
        desktop_helper wait KESTRO.Ondrivel.Overlay visible 1000 >/dev/null && break
        kill -0 "$program_pid" 2>/dev/null || break
    done
    desktop_helper wait KESTRO.Ondrivel.Overlay visible 0 >/dev/null || shown=0
    if [ "$shown" -eq 1 ]; then
        sleep 2  # its icon follows the strip
        release_desktop
        cat <<EOF
ondrivel.exe runs under Wine in a 1280x800 virtual desktop on $screen.
  The strip: the bottom-right corner, just above the taskbar (work area $(desktop_work_area)).
  The icon: three bars, blue, green and orange, in the taskbar's notification area at the
  bottom right. A left click shows or hides the strip; a right click opens the menu.
  To end it: Exit in the icon's menu, or Ctrl-C here.
EOF
    else
        release_desktop
        kill -0 "$program_pid" 2>/dev/null &&
            echo "ondrivel.exe runs under Wine on $screen, but its strip did not appear within 30 s (Wine's messages: $LOGS/wine.stderr). To end it: Ctrl-C here." >&2
    fi
    wait "$program_pid" || status=$?
    program_pid=""
    if [ "$status" -ne 0 ]; then
        echo "ondrivel.exe ended with exit status $status" >&2
    elif [ "$shown" -eq 0 ]; then
        echo "ondrivel.exe ended before its strip appeared" >&2
    fi
    return "$status"
}

# run_program [argument...]: ondrivel.exe, the build folder as Wine's working folder, without
# the Debian wrapper's note about the missing 32-bit Wine.
run_program() {
    (cd "$BUILD" && exec wine "$BUILD/ondrivel.exe" "$@" 2> >(grep -v -E "wine32 is missing|multiarch|dpkg --add-architecture|apt-get install wine32|^as root" >&2))
}
