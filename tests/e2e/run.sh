#!/usr/bin/env bash
# End-to-end tests of ondrivel.exe under Wine, as a user would meet it: its windows, a
# second start, --probe, Exit, its resources and the real registry.
#
#   tests/e2e/run.sh <build/windows folder> [test name...]
#
# Starts its own Xvfb on a free display and a Wine server for a private prefix under the
# build folder (created once, reused by every test of the run), runs every test_* function
# below (or the named ones) and ends every process it started, also on failure or Ctrl-C.
# Prints "N passed, M failed" last and exits non-zero when anything failed.
#
# Adding a test: write a function test_<name> that calls pass/fail (or check) and, when it
# starts the program, start_program / stop_program; it is picked up by name. Helpers for
# looking at windows and posting messages are in e2e_helper.exe (see its source).
set -uo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 <build/windows folder> [test name...]" >&2
    exit 2
fi
BUILD="$(cd "$1" && pwd)"
shift
EXE="$BUILD/ondrivel.exe"
PORT_CHECK="$BUILD/port_check.exe"
HELPER="$BUILD/e2e_helper.exe"
LOGS="$BUILD/e2e-logs"
CONTROL_CLASS="KESTRO.Ondrivel.Control"
OVERLAY_CLASS="KESTRO.Ondrivel.Overlay"
TITLE="KESTRO Ondrivel"
OVERLAY_EX_STYLE="0x080800A8"
EXE_SIZE_GOAL=$((300 * 1024))

export WINEPREFIX="$BUILD/e2e-prefix"
export WINEDEBUG="-all"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts on wineboot
export LC_ALL=C.UTF-8                      # command lines and output as UTF-8

# ---------------------------------------------------------------------------------------
# What is needed, and what is missing (the README's test command installs it).

missing=()
for tool in wine wineserver Xvfb xdotool identify convert import x86_64-w64-mingw32-objdump timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
for file in "$EXE" "$PORT_CHECK" "$HELPER"; do
    [ -f "$file" ] || missing+=("$file (build the windows preset first)")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "missing: ${missing[*]}" >&2
    echo "(./scripts/test.sh installs wine64, xvfb, x11-utils, xdotool and imagemagick and builds build/windows)" >&2
    exit 2
fi

# ---------------------------------------------------------------------------------------
# Processes: every one started here is recorded and ended by its PID.

started=()
xvfb_pid=""
wineserver_pid=""

cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null
    done
    if [ -n "$wineserver_pid" ]; then
        wineserver -k 2>/dev/null
        kill "$wineserver_pid" 2>/dev/null
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    for pid in "${started[@]}" $wineserver_pid $xvfb_pid; do
        wait "$pid" 2>/dev/null
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The Debian wine wrapper's hint about the missing 32-bit wine, and nothing else.
filter_noise() {
    grep -v -E "wine32 is missing|multiarch needs to be enabled|dpkg --add-architecture|apt-get install wine32|^as root, please" || true
}

# wine with stderr into the current test's log, a time limit and the build folder as
# working directory (Wine maps it to Z:\...).
wine_run() {
    local limit="$1"
    shift
    (cd "$BUILD" && timeout --kill-after=5 "$limit" wine "$@" 2>>"$LOGS/$current.stderr")
}

helper() {
    wine_run 30 "$HELPER" "$@"
}

start_xvfb() {
    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    local i
    for i in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$display" ] && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start on $DISPLAY" >&2
    return 1
}

# A persistent server for the prefix, so that the tests share one and no run leaves one.
start_wineserver() {
    wineserver -f -p >>"$LOGS/wineserver.log" 2>&1 &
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

start_wine() {
    mkdir -p "$WINEPREFIX"
    # A server left over for this private prefix (an interrupted run, or someone running
    # the exe by hand in it) would tie the tests to another display.
    wineserver -k 2>/dev/null && sleep 1
    start_wineserver || return 1
    current="prefix"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Creating the Wine prefix (once per build folder; takes a minute)"
        wine_run 300 wineboot -i >/dev/null || {
            echo "wineboot failed:" >&2
            filter_noise <"$LOGS/prefix.stderr" >&2
            return 1
        }
    fi
    # No crash dialog; a virtual desktop, so that a plain "wine ondrivel.exe" runs in it
    # with its taskbar and notification area, and wine's exit status is the program's.
    wine_run 60 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null &&
        wine_run 60 reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null &&
        wine_run 60 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x800 /f >/dev/null ||
        return 1
    # The desktop that wineboot or reg started does not know the setting yet: start afresh.
    stop_wineserver
    start_wineserver
}

# The virtual desktop, held up for the whole run by a helper with a notification icon of its
# own: otherwise Wine tears the desktop down between tests, and its taskbar, which takes
# its part of the work area only while it shows icons, would appear under the program's
# feet after the strip has been placed.
start_desktop() {
    current="desktop"
    (cd "$BUILD" && exec wine "$HELPER" hold 86400000 >/dev/null 2>>"$LOGS/desktop.stderr") &
    started+=("$!")
    helper wait Shell_TrayWnd present 60000 || {
        echo "the virtual desktop's taskbar did not appear" >&2
        return 1
    }
    local previous="" area i
    for i in $(seq 40); do
        area="$(helper workarea | tr -d '\r')"
        [ -n "$area" ] && [ "$area" = "$previous" ] && [ "$area" != "workarea=0,0,1280,800" ] && return 0
        previous="$area"
        sleep 0.5
    done
    echo "INFO the work area stayed at ${area#workarea=}"
    return 0
}

# ---------------------------------------------------------------------------------------
# Results.

passed=0
failed=0
current=""

pass() {
    passed=$((passed + 1))
    echo "PASS $1"
}
fail() {
    failed=$((failed + 1))
    echo "FAIL $1${2:+: $2}"
    test_failed=1
}
# check <name> <command...>: passes when the command succeeds.
check() {
    local name="$1"
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# ---------------------------------------------------------------------------------------
# The program.

program_pid=""

# Starts ondrivel.exe with the given arguments in the background; its stdout goes to
# $LOGS/<test>.stdout.
start_program() {
    (cd "$BUILD" && exec wine "$EXE" "$@" >>"$LOGS/$current.stdout" 2>>"$LOGS/$current.stderr") &
    program_pid=$!
    started+=("$program_pid")
}

# Waits up to <seconds> for the started program to end; sets program_status to its exit
# code, or to "running" when it did not end.
wait_program() {
    local seconds="$1" i
    program_status="running"
    for i in $(seq $((seconds * 10))); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid"
            program_status=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Ends the started program: WM_CLOSE to its control window, then by PID if that failed.
stop_program() {
    [ -n "$program_pid" ] || return 0
    if kill -0 "$program_pid" 2>/dev/null; then
        helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
        wait_program 15 || { kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; }
    fi
    program_pid=""
}

# The value of <key> in e2e_helper's "key=value" output for a window class.
window_info() {
    helper info "$1" | tr -d '\r' | sed -n "s/^$2=//p"
}

wait_window() {
    helper wait "$1" "$2" "${3:-30000}"
}

# ---------------------------------------------------------------------------------------
# Tests.

test_imports_and_size() {
    local dlls unexpected size
    dlls="$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')"
    unexpected="$(echo "$dlls" | tr ' ' '\n' | grep -v -x -E 'kernel32\.dll|user32\.dll|gdi32\.dll|shell32\.dll|advapi32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[a-z0-9-]+\.dll|' || true)"
    if [ -z "$unexpected" ]; then pass "imports only Windows' own DLLs ($dlls)"; else fail "imports only Windows' own DLLs" "$unexpected"; fi
    size=$(stat -c %s "$EXE")
    # A goal, not a gate: reported, with the part of the budget in use.
    echo "INFO ondrivel.exe is $size bytes (goal $EXE_SIZE_GOAL)"
}

test_resources() {
    local out
    out="$(helper resources ondrivel.exe | tr -d '\r')"
    check "icon group has nine PNG images" \
        grep -q -x "icon_sizes=16,20,24,32,40,48,64,128,256" <<<"$out"
    check "every icon image is PNG" grep -q -x "icon_png=9" <<<"$out"
    local line
    for line in "file_version=0.1.0.0" "product_version=0.1.0.0" "CompanyName=KESTRO" \
        "FileDescription=KESTRO Ondrivel" "FileVersion=0.1.0" "InternalName=ondrivel" \
        "OriginalFilename=ondrivel.exe" "ProductName=KESTRO Ondrivel" "ProductVersion=0.1.0"; do
        check "version block: $line" grep -q -x -F "$line" <<<"$out"
    done
    for line in 'level="asInvoker" uiAccess="false"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
        '>PerMonitorV2</dpiAwareness>' '>true/pm</dpiAware>'; do
        check "manifest: $line" grep -q -F "$line" <<<"$out"
    done
    # The generated .ico beside the build, decoded by ImageMagick (checks every CRC and the
    # deflate streams): nine sizes, only the three bar colours and transparency.
    local ico="$BUILD/ondrivel.ico" sizes colors
    sizes="$(identify -format '%w ' "$ico" 2>/dev/null)"
    check "ondrivel.ico decodes to nine sizes" test "$sizes" = "16 20 24 32 40 48 64 128 256 "
    colors="$(convert "$ico[8]" -unique-colors txt:- 2>/dev/null | grep -o '#[0-9A-F]\{8\}' | sort | tr '\n' ' ')"
    check "256 px image holds only the bar colours" test "$colors" = "#00000000 #4FC3F7FF #81C784FF #FFB74DFF "
}

# Every "ok"/"not ok" line of port_check.exe counts as a result of its own.
test_port_check() {
    local out line status failures=0
    out="$(wine_run 120 "$PORT_CHECK" | tr -d '\r')"
    status=$?
    while IFS= read -r line; do
        case "$line" in
            "ok - "*) pass "port_check ${line#ok - }" ;;
            "not ok - "*)
                fail "port_check ${line#not ok - }"
                failures=$((failures + 1))
                ;;
            "# "*) echo "INFO port_check ${line#\# }" ;;
        esac
    done <<<"$out"
    # A crash ends the list early: the exit status tells.
    [ "$status" -eq 0 ] || [ "$failures" -gt 0 ] || fail "port_check runs to the end" "exit status $status"
}

test_port_check_command_line() {
    local out
    out="$(wine_run 30 "$PORT_CHECK" --print-args "two words" 'quote"inside' "日本語" | tr -d '\r')"
    check "command line: argument with a space" grep -q -x -F "arg[2]=two words" <<<"$out"
    check "command line: argument with a quote" grep -q -x -F 'arg[3]=quote"inside' <<<"$out"
    check "command line: UTF-16 argument back as UTF-8" grep -q -x -F "arg[4]=日本語" <<<"$out"
}

test_port_check_standard_output() {
    local expected=$'KESTRO Ondrivel 診断 ✓\n' file="$LOGS/$current.file"
    wine_run 30 "$PORT_CHECK" --write-stdout >"$file"
    check "standard output to a file, as UTF-8" test "$(cat "$file"; echo x)" = "${expected}x"
    check "standard output to a pipe" test "$(wine_run 30 "$PORT_CHECK" --write-stdout | cat; echo x)" = "${expected}x"
    wine_run 30 "$PORT_CHECK" --write-stdout >&-
    check "closed standard output reports failure without crashing" test $? -eq 3
}

test_windows() {
    start_program
    if ! wait_window "$CONTROL_CLASS" present 30000 || ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "both windows appear" "control or strip window missing"
        stop_program
        return
    fi
    pass "both windows appear"
    check "control window title" test "$(window_info "$CONTROL_CLASS" title)" = "$TITLE"
    check "strip window title" test "$(window_info "$OVERLAY_CLASS" title)" = "$TITLE"
    check "strip window ex style $OVERLAY_EX_STYLE" test "$(window_info "$OVERLAY_CLASS" exstyle)" = "$OVERLAY_EX_STYLE"
    check "control window stays hidden" test "$(window_info "$CONTROL_CLASS" visible)" = "0"
    check "one control window" test "$(helper count "$CONTROL_CLASS" | tr -d '\r')" = "count=1"

    # The strip lies inside the work area, in the bottom-right corner by default.
    local rect work l t r b wl wt wr wb
    rect="$(window_info "$OVERLAY_CLASS" rect)"
    work="$(helper workarea | tr -d '\r' | sed -n 's/^workarea=//p')"
    IFS=, read -r l t r b <<<"$rect"
    IFS=, read -r wl wt wr wb <<<"$work"
    check "strip ($rect) inside the work area ($work)" test "$l" -ge "$wl" -a "$t" -ge "$wt" -a "$r" -le "$wr" -a "$b" -le "$wb" -a "$r" -gt "$l" -a "$b" -gt "$t"
    check "strip in the bottom-right corner" test $((l + r)) -gt $((wl + wr)) -a $((t + b)) -gt $((wt + wb))

    # The strip's pixels on screen: without a compositor the premultiplied colours show over
    # black, so the background is the dark colour itself and the text is light.
    local shot="$LOGS/$current.png" histogram
    sleep 1.5  # the first tick has filled in the values
    if import -window root "$shot" 2>/dev/null; then
        local strip="$LOGS/$current.strip.png" corner
        convert "$shot" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$strip" 2>/dev/null
        histogram="$(convert "$strip" -format %c histogram:info:- 2>/dev/null | sort -rn)"
        check "strip background is the dark colour" grep -q '#0E1116' <<<"$(head -n 1 <<<"$histogram")"
        check "strip shows value text in full colour" grep -q '#F5F7FA' <<<"$histogram"
        check "strip shows label text in full colour" grep -q '#9AA4AE' <<<"$histogram"
        # The rounded corner is fully transparent: what lies beneath shows, not the strip.
        local edge
        corner="$(convert "$strip" -format '%[hex:p{0,0}]' info:- 2>/dev/null)"
        edge="$(convert "$strip" -format "%[hex:p{0,$(((b - t) / 2))}]" info:- 2>/dev/null)"
        check "strip's left edge is the background colour ($edge)" test "${edge:0:6}" = "0E1116"
        check "strip's rounded corner is clear ($corner)" test "${corner:0:6}" != "0E1116"
    else
        fail "screenshot of the strip"
    fi

    # A second start hands over to the first and ends at once.
    local first_pid="$program_pid"
    start_program
    if wait_program 30; then
        check "second start exits with code 0" test "$program_status" -eq 0
    else
        fail "second start exits" "still running after 30 s"
        kill "$program_pid" 2>/dev/null
    fi
    check "still one control window" test "$(helper count "$CONTROL_CLASS" | tr -d '\r')" = "count=1"
    check "still one strip window" test "$(helper count "$OVERLAY_CLASS" | tr -d '\r')" = "count=1"
    check "the first instance still runs" kill -0 "$first_pid"
    check "the strip stays visible after WM_APP_SHOW" test "$(window_info "$OVERLAY_CLASS" visible)" = "1"

    # WM_CLOSE to the control window ends the program with exit code 0.
    program_pid="$first_pid"
    helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
    if wait_program 20; then
        check "WM_CLOSE ends the program with exit code 0" test "$program_status" -eq 0
    else
        fail "WM_CLOSE ends the program" "still running after 20 s"
    fi
    check "windows gone after exit" wait_window "$CONTROL_CLASS" absent 5000
    stop_program
}

# The notification icon's position on screen: the bounding box of the green bar's colour in
# the taskbar strip at the bottom of the screen. Prints "x y" of its centre.
locate_tray_icon() {
    local shot="$LOGS/$current.tray.png" box w h x y
    import -window root "$shot" 2>/dev/null || return 1
    local mask="$LOGS/$current.tray-mask.png"
    convert "$shot" -crop 1280x40+0+760 +repage -fill black +opaque '#81C784' -fill white -opaque '#81C784' "$mask" 2>/dev/null
    [ "$(convert "$mask" -format '%[fx:maxima.r > 0]' info:- 2>/dev/null)" = "1" ] || return 1
    box="$(convert "$mask" -trim -format '%w %h %X %Y' info:- 2>/dev/null)"
    read -r w h x y <<<"$box"
    [ -n "$y" ] && [ "$w" -lt 40 ] || return 1
    echo "$((x + w / 2 - 2)) $((760 + y + h / 2))"
}

tray_icon_gone() {
    local i
    for i in $(seq 20); do
        locate_tray_icon >/dev/null || return 0
        sleep 0.5
    done
    return 1
}

click_at() {
    xdotool mousemove "$1" "$2" sleep 0.2 click "$3" >/dev/null 2>&1
}

test_tray_icon() {
    start_program
    if ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "strip shown at start" "no strip"
        return
    fi
    sleep 1
    local position
    if ! position="$(locate_tray_icon)"; then
        fail "notification icon on the taskbar" "the bars are not in the notification area"
        return
    fi
    pass "notification icon on the taskbar (at $position)"
    # shellcheck disable=SC2086
    click_at $position 1
    check "a left click on the icon hides the strip" wait_window "$OVERLAY_CLASS" hidden 10000
    # A second start shows the hidden strip of the first and ends.
    local first_pid="$program_pid"
    start_program
    wait_program 30
    check "a second start exits with code 0" test "$program_status" = "0"
    check "and shows the hidden strip" wait_window "$OVERLAY_CLASS" visible 10000
    program_pid="$first_pid"
    # shellcheck disable=SC2086
    click_at $position 1
    check "another left click hides it again" wait_window "$OVERLAY_CLASS" hidden 10000
    # shellcheck disable=SC2086
    click_at $position 1
    check "and the next shows it" wait_window "$OVERLAY_CLASS" visible 10000
}

# The icon's menu by keyboard. From no selection, Up reaches the last item (Exit); a second
# Up skips the separator to "Start with Windows".
open_menu() {
    # shellcheck disable=SC2086
    click_at $1 $2 3
    wait_window "#32768" visible 10000
}

# Keys for the program's menu. Xvfb has no window manager, so X keyboard focus follows the
# pointer: give it to the Wine desktop window, which hands keys to the foreground window.
press_keys() {
    local l t r b
    IFS=, read -r l t r b <<<"$(window_info "#32768" rect)"
    [ -n "$b" ] && xdotool mousemove $(((l + r) / 2)) $((t + 6)) sleep 0.3 >/dev/null 2>&1
    xdotool key --delay 150 "$@" >/dev/null 2>&1
}

run_key() {
    local value
    value="$(wine_run 60 reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v "KESTRO Ondrivel" 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *KESTRO Ondrivel *REG_SZ *//p')"
    echo "$value"
}

test_tray_menu() {
    start_program
    if ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "strip shown at start" "no strip"
        return
    fi
    sleep 1
    local position
    if ! position="$(locate_tray_icon)"; then
        fail "notification icon on the taskbar" "the bars are not in the notification area"
        return
    fi
    wine_run 60 reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v "KESTRO Ondrivel" /f >/dev/null 2>&1

    # shellcheck disable=SC2086
    check "a right click opens the menu" open_menu $position
    press_keys Escape
    check "Escape closes it" wait_window "#32768" absent 10000
    check "without a command: the strip stays" test "$(window_info "$OVERLAY_CLASS" visible)" = "1"

    # shellcheck disable=SC2086
    if open_menu $position; then
        press_keys Up Up Return
        sleep 2
        local value
        value="$(run_key)"
        check "Start with Windows writes the quoted path to the Run key ($value)" \
            grep -q -i -E '^"[A-Z]:\\.*\\ondrivel\.exe"$' <<<"$value"
    else
        fail "menu opens for Start with Windows"
    fi
    # shellcheck disable=SC2086
    if open_menu $position; then
        press_keys Up Up Return
        sleep 2
        check "choosing it again deletes the Run value" test -z "$(run_key)"
    else
        fail "menu opens again"
    fi

    # Position, then the fourth corner: Top left, stored as Corner 3.
    # shellcheck disable=SC2086
    if open_menu $position; then
        press_keys Up Up Up Right Down Down Down Return
        sleep 2
        local corner l t r b
        corner="$(wine_run 60 reg query 'HKCU\Software\KESTRO\Ondrivel' /v Corner 2>/dev/null | tr -d '\r' |
            sed -n 's/^ *Corner *REG_DWORD *//p')"
        check "Position > Top left stores Corner 3 ($corner)" test "$corner" = "0x3"
        IFS=, read -r l t r b <<<"$(window_info "$OVERLAY_CLASS" rect)"
        check "and moves the strip to the top left ($l,$t,$r,$b)" test "$l" -lt 640 -a "$t" -lt 400
        wine_run 60 reg delete 'HKCU\Software\KESTRO\Ondrivel' /v Corner /f >/dev/null 2>&1
    else
        fail "menu opens for Position"
    fi

    # shellcheck disable=SC2086
    if open_menu $position; then
        press_keys Up Return
        if wait_program 20; then
            check "Exit ends the program with exit code 0" test "$program_status" = "0"
        else
            fail "Exit ends the program" "still running after 20 s"
        fi
        check "Exit removes the notification icon" tray_icon_gone
    else
        fail "menu opens for Exit"
    fi
}

test_probe() {
    local out="$LOGS/$current.stdout" lines
    start_program --probe
    local seen_window=0
    while kill -0 "$program_pid" 2>/dev/null; do
        if [ "$(helper count "$CONTROL_CLASS" | tr -d '\r')" != "count=0" ] ||
            [ "$(helper count "$OVERLAY_CLASS" | tr -d '\r')" != "count=0" ]; then
            seen_window=1
        fi
        sleep 0.5
    done
    wait_program 60
    check "--probe exits with code 0" test "$program_status" = "0"
    check "--probe creates no window" test "$seen_window" -eq 0
    lines="$(grep -c -E '^CPU (--|[0-9]+%)  ' "$out")"
    check "--probe prints five passes of readings ($lines)" test "$lines" -eq 5
    program_pid=""
}

test_corner_from_registry() {
    wine_run 60 reg add 'HKCU\Software\KESTRO\Ondrivel' /v Corner /t REG_DWORD /d 3 /f >/dev/null
    start_program
    if wait_window "$OVERLAY_CLASS" visible 30000; then
        local l t r b wl wt wr wb
        IFS=, read -r l t r b <<<"$(window_info "$OVERLAY_CLASS" rect)"
        IFS=, read -r wl wt wr wb <<<"$(helper workarea | tr -d '\r' | sed -n 's/^workarea=//p')"
        check "Corner 3 in the registry puts the strip top left" test $((l + r)) -lt $((wl + wr)) -a $((t + b)) -lt $((wt + wb))
    else
        fail "Corner 3 in the registry puts the strip top left" "no strip"
    fi
    stop_program
    wine_run 60 reg delete 'HKCU\Software\KESTRO\Ondrivel' /v Corner /f >/dev/null
}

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
    if ! declare -F "test_$name" >/dev/null; then
        fail "$name" "no such test"
        continue
    fi
    current="$name"
    test_failed=0
    echo "== $name"
    "test_$name"
    stop_program
    if [ "$test_failed" -ne 0 ] && [ -s "$LOGS/$name.stderr" ]; then
        echo "-- stderr of $name:"
        filter_noise <"$LOGS/$name.stderr" | tail -n 20
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
