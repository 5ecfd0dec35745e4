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
PACKAGE="ondrivel-0.1.0-win64.zip"
SETTINGS_KEY='HKCU\Software\KESTRO\Ondrivel'
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
RUN_VALUE="KESTRO Ondrivel"
# The sources the build folder was made from (docs/strip.png and the packed files).
SOURCE="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt" 2>/dev/null)"
[ -d "$SOURCE" ] || SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

export WINEPREFIX="$BUILD/e2e-prefix"
export WINEDEBUG="-all"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts on wineboot
export LC_ALL=C.UTF-8                      # command lines and output as UTF-8

# ---------------------------------------------------------------------------------------
# What is needed, and what is missing (the README's test command installs it).

missing=()
for tool in wine wineserver Xvfb xdotool identify convert compare import x86_64-w64-mingw32-objdump timeout awk cmp sha256sum; do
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
# Variables for the environment of the Windows programs started (such as a locale).
program_env=()

wine_run() {
    local limit="$1"
    shift
    (cd "$BUILD" && timeout --kill-after=5 "$limit" env "${program_env[@]}" wine "$@" 2>>"$LOGS/$current.stderr")
}

helper() {
    wine_run 30 "$HELPER" "$@"
}

# Xvfb, the Wine server, the prefix and the virtual desktop with its work area settled:
# start_xvfb, start_wineserver, stop_wineserver, start_wine, settle_desktop, shared with the
# run command.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine_desktop.sh"

# The virtual desktop, held up for the whole run by the helper's notification icon: otherwise
# Wine tears the desktop down between tests, and its taskbar would appear under the program's
# feet after the strip has been placed. Without the virtual desktop every tray test fails for
# that one reason, which is named here.
start_desktop() {
    current="desktop"
    local status=0
    settle_desktop 86400000 || status=$?
    started+=("$hold_pid")
    case "$status" in
        1) echo "the virtual desktop's taskbar did not appear" >&2; return 1 ;;
        2) fail "virtual desktop with its taskbar" "the work area stayed at ${settled_work_area:-nothing} (no virtual desktop: the tray tests cannot pass)" ;;
    esac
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
program_pids=()

# Starts ondrivel.exe with the given arguments in the background; its stdout goes to
# $LOGS/<test>.stdout.
start_program() {
    (cd "$BUILD" && exec env "${program_env[@]}" wine "$EXE" "$@" >>"$LOGS/$current.stdout" 2>>"$LOGS/$current.stderr") &
    program_pid=$!
    started+=("$program_pid")
    program_pids+=("$program_pid")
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

# After each test: every instance it started and left running is closed (WM_CLOSE, then
# by PID), so that the next test's start is a first instance.
end_programs() {
    local pid
    for pid in "${program_pids[@]}"; do
        kill -0 "$pid" 2>/dev/null || continue
        program_pid="$pid"
        stop_program
    done
    program_pids=()
    program_pid=""
    wait_window "$CONTROL_CLASS" absent 10000 || echo "INFO a control window outlived its test"
}

# The value of <key> in e2e_helper's "key=value" output for a window class.
window_info() {
    helper info "$1" | tr -d '\r' | sed -n "s/^$2=//p"
}

wait_window() {
    helper wait "$1" "$2" "${3:-30000}"
}

work_area() {
    helper workarea | tr -d '\r' | sed -n 's/^workarea=//p'
}

# poll <seconds> <command...>: the command every half second until it succeeds or the time
# is up; the status of the last try.
poll() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.5
    done
}

# A registry value's data as `reg query` prints it, or nothing: reg_data <key> <name> <type>.
reg_data() {
    wine_run 60 reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *$3 *//p"
}

# reg_absent <key> [/v <name>]: reg finds no such key or value (it then exits with 1).
reg_absent() {
    wine_run 60 reg query "$@" >/dev/null 2>&1
    [ $? -eq 1 ]
}

# Every test starts from a user who never ran the program: no settings key, no Run value.
clean_settings() {
    wine_run 60 reg delete "$SETTINGS_KEY" /f >/dev/null 2>&1
    wine_run 60 reg delete "$RUN_KEY" /v "$RUN_VALUE" /f >/dev/null 2>&1
    return 0
}

# The strip's rectangle and the work area's, into the caller's l t r b and wl wt wr wb.
read_rects() {
    local rect work
    rect="$(window_info "$OVERLAY_CLASS" rect)"
    work="$(work_area)"
    IFS=, read -r l t r b <<<"$rect"
    IFS=, read -r wl wt wr wb <<<"$work"
    [ -n "$b" ] && [ -n "$wb" ]
}

strip_at() {  # strip_at <x> <y>: the strip's top-left corner is there
    local l t r b wl wt wr wb
    read_rects && [ "$l" -eq "$1" ] && [ "$t" -eq "$2" ]
}

# ---------------------------------------------------------------------------------------
# Tests.

test_imports_and_size() {
    local dlls unexpected size
    dlls="$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')"
    # Only DLLs that Windows always loads from its own folder: any other, and the DLLs it
    # depends on, could be looked for beside the exe before the program runs.
    unexpected="$(echo "$dlls" | tr ' ' '\n' | grep -v -x -E 'kernel32\.dll|user32\.dll|gdi32\.dll|advapi32\.dll|msvcrt\.dll|' || true)"
    if [ -z "$unexpected" ]; then pass "imports only DLLs Windows loads from its own folder ($dlls)"; else fail "imports only DLLs Windows loads from its own folder" "$unexpected"; fi
    # The system folder made the only place for later loads (under Wine the planted DLLs
    # cannot tell: Wine's own DLLs load their builtin dependencies by name).
    check "it calls SetDefaultDllDirectories" \
        bash -c 'x86_64-w64-mingw32-objdump -p "$1" | grep -q -w SetDefaultDllDirectories' _ "$EXE"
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

# The port's contract against the win32 backend: every "ok"/"not ok" line of port_check.exe
# counts as a result of its own; an "exception" line (a promise Wine cannot keep, with its
# reason) is shown and fails only when Wine's own answer was not as stated.
test_port_check() {
    local out line status failures=0 summary=""
    out="$(wine_run 120 "$PORT_CHECK" | tr -d '\r')"
    status=$?
    while IFS= read -r line; do
        case "$line" in
            "ok - "*) pass "port_check ${line#ok - }" ;;
            "not ok - "*)
                fail "port_check ${line#not ok - }"
                failures=$((failures + 1))
                ;;
            "exception - "*"Wine's answer not ok"*)
                fail "port_check ${line#exception - }"
                failures=$((failures + 1))
                ;;
            "exception - "*) echo "EXCEPTION port_check ${line#exception - }" ;;
            "# "*) echo "INFO port_check ${line#\# }" ;;
            *" passed, "*" failed, "*" exceptions") summary="$line" ;;
        esac
    done <<<"$out"
    # A crash ends the list early: the closing count and the exit status tell.
    if [ -z "$summary" ]; then
        fail "port_check runs to the end" "no closing count, exit status $status"
    else
        echo "INFO port_check $summary"
        [ "$status" -eq 0 ] || [ "$failures" -gt 0 ] || fail "port_check runs to the end" "exit status $status"
    fi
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
        return
    fi
    pass "both windows appear"
    check "control window title" test "$(window_info "$CONTROL_CLASS" title)" = "$TITLE"
    check "strip window title" test "$(window_info "$OVERLAY_CLASS" title)" = "$TITLE"
    check "strip window ex style $OVERLAY_EX_STYLE" test "$(window_info "$OVERLAY_CLASS" exstyle)" = "$OVERLAY_EX_STYLE"
    check "control window stays hidden" test "$(window_info "$CONTROL_CLASS" visible)" = "0"
    check "one control window" test "$(helper count "$CONTROL_CLASS" | tr -d '\r')" = "count=1"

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
}

# ---------------------------------------------------------------------------------------
# The strip on screen. Without a compositor a layered window shows its premultiplied
# colours over black: the background (14, 17, 22) at mask 236, full-coverage label text
# (154, 164, 174), and the desktop itself where the pixels are fully transparent.

BACKGROUND="0E1116"
LABEL_COLOR="9AA4AE"

# shoot_strip <name>: a screenshot of the screen ($LOGS/<test>.<name>.root.png) and the
# strip cut out of it ($LOGS/<test>.<name>.png), whose path is printed.
shoot_strip() {
    local l t r b root="$LOGS/$current.$1.root.png" strip="$LOGS/$current.$1.png"
    IFS=, read -r l t r b <<<"$(window_info "$OVERLAY_CLASS" rect)"
    [ -n "$b" ] && import -window root "$root" 2>/dev/null &&
        convert "$root" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$strip" 2>/dev/null &&
        echo "$strip"
}

# strip_words <strip.png>: the runs of columns holding text (any colour but the background),
# split where four or more columns hold none, left to right, one a line:
# "<left> <right> <top row> <bottom row> <1 if a pixel has the label colour>".
# The outer five columns, where the rounded corners are, are left out.
strip_words() {
    convert "$1" -depth 8 txt:- 2>/dev/null | awk -v background="$BACKGROUND" -v label="$LABEL_COLOR" '
        NR == 1 { split($5, size, ","); width = size[1] + 0; next }
        {
            split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0
            color = toupper(substr($3, 2, 6))
            if (x < 5 || x >= width - 5 || color == background) next
            if (!(x in top) || y < top[x]) top[x] = y
            if (!(x in bottom) || y > bottom[x]) bottom[x] = y
            if (color == label) labelled[x] = 1
        }
        END {
            gap = 99; n = 0
            for (x = 5; x < width - 5; x++) {
                if (!(x in top)) { gap++; continue }
                if (gap >= 4) { n++; left[n] = x; t[n] = top[x]; b[n] = bottom[x]; l[n] = 0 }
                right[n] = x; gap = 0
                if (top[x] < t[n]) t[n] = top[x]
                if (bottom[x] > b[n]) b[n] = bottom[x]
                if (x in labelled) l[n] = 1
            }
            for (i = 1; i <= n; i++) print left[i], right[i], t[i], b[i], l[i]
        }'
}

# The processor value is the strip's second word: "--" is a dash a pixel or two high, a
# number as high as the digits. Prints "dashes", "number" or nothing.
cpu_value_shape() {
    local height
    height="$(strip_words "$1" | sed -n 2p | awk '{ print $4 - $3 + 1 }')"
    [ -n "$height" ] || return 1
    if [ "$height" -le 3 ]; then echo dashes; elif [ "$height" -ge 6 ]; then echo number; fi
}

strip_shows_number() {
    local strip
    strip="$(shoot_strip number)" && [ "$(cpu_value_shape "$strip")" = "number" ]
}

test_strip() {
    start_program
    if ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "the strip appears" "no strip"
        return
    fi
    # At once, before the first tick (about a second after start) has filled in the
    # processor value; on a slow machine the tick may come first, which is not a fault.
    local early shape
    early="$(shoot_strip early)" && shape="$(cpu_value_shape "$early")"

    # Bottom right of the work area by default, 8 px from both edges at 96 DPI, 23 px high.
    local l t r b wl wt wr wb
    read_rects
    check "the strip is 23 px high ($l,$t,$r,$b)" test $((b - t)) -eq 23
    check "it sits 8 px from the right and bottom of the work area ($wl,$wt,$wr,$wb)" \
        test "$r" -eq $((wr - 8)) -a "$b" -eq $((wb - 8))
    check "it lies inside the work area" test "$l" -ge "$wl" -a "$t" -ge "$wt"

    if [ "$shape" = "dashes" ]; then
        pass "before the first tick the processor value is \"--\""
    else
        echo "INFO the first screenshot came after the first tick (processor value: ${shape:-unreadable})"
    fi
    check "within a few seconds the processor value shows a number" poll 15 strip_shows_number

    local strip="$LOGS/$current.number.png" root="$LOGS/$current.number.root.png"
    local histogram top words edge corner desktop
    histogram="$(convert "$strip" -format %c histogram:info:- 2>/dev/null | sort -rn)"
    top="$(head -n 1 <<<"$histogram" | grep -o '#[0-9A-F]\{6\}')"
    check "most of the strip is exactly the background (14,17,22): $top" test "$top" = "#$BACKGROUND"
    edge="$(convert "$strip" -format "%[hex:p{0,$(((b - t) / 2))}]" info:- 2>/dev/null)"
    check "the left edge's middle pixel is the background ($edge)" test "${edge:0:6}" = "$BACKGROUND"
    # A corner pixel outside the rounding shows what the desktop shows beside the strip.
    corner="$(convert "$strip" -format '%[hex:p{0,0}]' info:- 2>/dev/null)"
    desktop="$(convert "$root" -format "%[hex:p{$((l - 1)),$t}]" info:- 2>/dev/null)"
    check "the rounded corner shows the desktop ($corner, desktop $desktop)" test -n "$corner" -a "${corner:0:6}" = "${desktop:0:6}"
    words="$(strip_words "$strip")"
    check "the first word, the label, has pixels in the label colour (154,164,174)" \
        test "$(sed -n 1p <<<"$words" | awk '{ print $5 }')" = "1"
    check "values are drawn in full colour (245,247,250)" grep -q '#F5F7FA' <<<"$histogram"
    echo "INFO strip words (left right top bottom label): $(tr '\n' ';' <<<"$words")"
    save_picture "$root"
}

# The README's picture: the strip with a margin of desktop around it, three times as large
# (pixels repeated, not smoothed). Kept in the logs; written to docs/strip.png when
# UPDATE_SCREENSHOT=1.
save_picture() {
    local l t r b picture="$LOGS/strip.png" margin=8
    IFS=, read -r l t r b <<<"$(window_info "$OVERLAY_CLASS" rect)"
    convert "$1" -crop "$((r - l + 2 * margin))x$((b - t + 2 * margin))+$((l - margin))+$((t - margin))" +repage \
        -scale 300% -strip "$picture" 2>/dev/null || { fail "picture of the strip"; return; }
    if [ "${UPDATE_SCREENSHOT:-0}" = "1" ]; then
        mkdir -p "$SOURCE/docs" && cp "$picture" "$SOURCE/docs/strip.png" && echo "INFO wrote $SOURCE/docs/strip.png"
    fi
}

test_corner_from_registry() {
    wine_run 60 reg add "$SETTINGS_KEY" /v Corner /t REG_DWORD /d 3 /f >/dev/null
    start_program
    if wait_window "$OVERLAY_CLASS" visible 30000; then
        local l t r b wl wt wr wb
        read_rects
        check "Corner 3 in the registry puts the strip at (8, 8) of the work area ($l,$t in $wl,$wt,$wr,$wb)" \
            test "$l" -eq $((wl + 8)) -a "$t" -eq $((wt + 8))
        check "23 px high there too" test $((b - t)) -eq 23
    else
        fail "Corner 3 in the registry puts the strip top left" "no strip"
    fi
}

# The settings functions of the program through the backend on Wine's registry, as the
# shell's reg tool sees them.
test_settings() {
    local out path
    check "no settings key: read_corner gives BottomRight" \
        test "$(wine_run 60 "$PORT_CHECK" --read-corner | tr -d '\r')" = "corner=0"
    check "reading it creates no key" reg_absent "$SETTINGS_KEY"
    wine_run 60 reg add "$SETTINGS_KEY" /v Corner /t REG_DWORD /d 2 /f >/dev/null
    check "Corner written by reg as 2 reads as TopRight" \
        test "$(wine_run 60 "$PORT_CHECK" --read-corner | tr -d '\r')" = "corner=2"
    wine_run 60 reg add "$SETTINGS_KEY" /v Corner /t REG_SZ /d 2 /f >/dev/null
    check "Corner written by reg as the text \"2\" reads as BottomRight" \
        test "$(wine_run 60 "$PORT_CHECK" --read-corner | tr -d '\r')" = "corner=0"

    out="$(wine_run 60 "$PORT_CHECK" --autostart on | tr -d '\r')"
    path="$(sed -n 's/^path=//p' <<<"$out")"
    check "switching on reads back as on" grep -q -x "autostart=1" <<<"$out"
    check "the Run value is the exe's quoted path ($(reg_data "$RUN_KEY" "$RUN_VALUE" REG_SZ))" \
        test -n "$path" -a "$(reg_data "$RUN_KEY" "$RUN_VALUE" REG_SZ)" = "\"$path\""
    out="$(wine_run 60 "$PORT_CHECK" --autostart off | tr -d '\r')"
    check "switching off reads back as off" grep -q -x "autostart=0" <<<"$out"
    check "and deletes the Run value" reg_absent "$RUN_KEY" /v "$RUN_VALUE"
}

# ---------------------------------------------------------------------------------------
# The notification icon and its menu.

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

# The icon appears some time after the strip; on a loaded machine that can take seconds.
wait_tray_icon() {
    local deadline=$((SECONDS + 30))
    until locate_tray_icon; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.5
    done
}

# How many of the program's icons the taskbar shows: runs of columns holding the green bar.
tray_icon_count() {
    import -window root "$LOGS/$current.count.png" 2>/dev/null || return 1
    convert "$LOGS/$current.count.png" -crop 1280x40+0+760 +repage -fill black +opaque '#81C784' \
        -fill white -opaque '#81C784' -scale '1280x1!' -depth 8 txt:- 2>/dev/null | awk '
        NR > 1 { on = substr($3, 2, 6) != "000000"; if (on && !was) runs++; was = on }
        END { print runs + 0 }'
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

# Starts the program and waits for its strip and its icon, whose position it leaves in
# icon_position ("x y").
icon_position=""
start_with_icon() {
    icon_position=""
    start_program "$@"
    if ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "strip shown at start" "no strip"
        return 1
    fi
    if ! icon_position="$(wait_tray_icon)"; then
        fail "notification icon on the taskbar" "the bars are not in the notification area after 30 s"
        return 1
    fi
}

test_tray_icon() {
    start_with_icon || return
    local position="$icon_position"
    pass "notification icon on the taskbar (at $position)"
    # shellcheck disable=SC2086
    click_at $position 1
    check "a left click on the icon hides the strip" wait_window "$OVERLAY_CLASS" hidden 10000
    # A second start shows the hidden strip of the first and ends; the first goes on.
    local first_pid="$program_pid"
    start_program
    wait_program 30
    check "a second start exits with code 0" test "$program_status" = "0"
    check "and shows the hidden strip" wait_window "$OVERLAY_CLASS" visible 10000
    program_pid="$first_pid"
    check "the first instance runs on, alone" test "$(helper count "$CONTROL_CLASS" | tr -d '\r')" = "count=1"
    check "  (its process is alive)" kill -0 "$first_pid"
    # shellcheck disable=SC2086
    click_at $position 1
    check "another left click hides it again" wait_window "$OVERLAY_CLASS" hidden 10000
    # shellcheck disable=SC2086
    click_at $position 1
    check "and the next shows it" wait_window "$OVERLAY_CLASS" visible 10000

    # "TaskbarCreated", as the shell sends it after a restart: the icon is added again. The
    # taskbar still holds it here, so exactly one must remain, and it must still answer.
    check "\"TaskbarCreated\" is handled" helper send "$CONTROL_CLASS" TaskbarCreated
    sleep 1  # the taskbar repaints after the add
    local count
    count="$(tray_icon_count)"
    check "exactly one icon after \"TaskbarCreated\" ($count)" test "$count" = "1"
    local after
    if after="$(wait_tray_icon)"; then
        # shellcheck disable=SC2086
        click_at $after 1
        check "the icon still hides the strip on a click" wait_window "$OVERLAY_CLASS" hidden 10000
        # shellcheck disable=SC2086
        click_at $after 1
        check "and shows it on the next" wait_window "$OVERLAY_CLASS" visible 10000
    else
        fail "the icon is still there after \"TaskbarCreated\""
    fi
}

# The icon's menu, by mouse: key events do not reliably reach a popup menu in the virtual
# desktop. Under Wine's default menu font the rows are 16 px high inside a 3 px border, and a
# separator is 9 px: title, separator, Show, Position, Start with Windows, separator, Exit
# make 104 px, and the middles of the rows lie this far below the menu's top.
MENU_HEIGHT=104
MENU_POSITION_Y=52
MENU_AUTOSTART_Y=68
MENU_EXIT_Y=93
# The Position submenu: Bottom right, Bottom left, Top right, Top left.
SUBMENU_TOP_LEFT_Y=59

open_menu() {
    # shellcheck disable=SC2086
    click_at $1 $2 3
    wait_window "#32768" visible 10000
}

# menu_rects: "l,t,r,b" of every open menu, topmost first.
menu_rects() {
    helper rects "#32768" | tr -d '\r' | sed -n 's/^rect=//p'
}

# choose <y>: clicks the middle of the row <y> px below the top of the only open menu.
choose() {
    local l t r b
    IFS=, read -r l t r b <<<"$(menu_rects | head -n 1)"
    [ -n "$b" ] || return 1
    [ $((b - t)) -eq "$MENU_HEIGHT" ] || echo "INFO the menu is $((b - t)) px high, not $MENU_HEIGHT: rows may be missed"
    click_at $(((l + r) / 2)) $((t + $1)) 1
}

two_menus() {
    [ "$(menu_rects | wc -l)" -ge 2 ]
}

# choose_corner <y>: opens Position and clicks the row <y> px below the submenu's top.
choose_corner() {
    local main l t r b
    main="$(menu_rects | head -n 1)"
    choose "$MENU_POSITION_Y" && poll 10 two_menus || return 1
    IFS=, read -r l t r b <<<"$(menu_rects | grep -v -x -F "$main" | head -n 1)"
    [ -n "$b" ] || return 1
    click_at $(((l + r) / 2)) $((t + $1)) 1
}

# Clicking where no menu is closes it without a command.
click_elsewhere() {
    click_at 400 300 1
}

run_key() {
    reg_data "$RUN_KEY" "$RUN_VALUE" REG_SZ
}

run_key_is() {
    [ "$(run_key)" = "$1" ]
}

run_key_empty() {
    [ -z "$(run_key)" ]
}

corner_is() {
    [ "$(reg_data "$SETTINGS_KEY" Corner REG_DWORD)" = "$1" ]
}

test_tray_menu() {
    start_with_icon || return
    local position="$icon_position"

    # shellcheck disable=SC2086
    check "a right click opens the menu" open_menu $position
    local l t r b wl wt wr wb
    IFS=, read -r l t r b <<<"$(menu_rects | head -n 1)"
    # Bottom-aligned at the anchor (the click), left-aligned unless the screen's edge pushes it.
    echo "INFO menu at $l,$t,$r,$b for a click at $position"
    click_elsewhere
    check "a click elsewhere closes it" wait_window "#32768" absent 10000
    check "without a command: the strip stays" test "$(window_info "$OVERLAY_CLASS" visible)" = "1"

    local quoted
    quoted="\"$(wine_run 30 winepath -w "$EXE" | tr -d '\r')\""
    # shellcheck disable=SC2086
    if open_menu $position && choose "$MENU_AUTOSTART_Y"; then
        check "Start with Windows writes the exe's quoted path ($quoted) to the Run value" poll 10 run_key_is "$quoted"
    else
        fail "menu opens for Start with Windows"
    fi
    # shellcheck disable=SC2086
    if open_menu $position && choose "$MENU_AUTOSTART_Y"; then
        check "choosing it again deletes the Run value" poll 10 run_key_empty
    else
        fail "menu opens again"
    fi

    # Position, then the fourth corner: Top left, stored as Corner 3.
    # shellcheck disable=SC2086
    if open_menu $position && choose_corner "$SUBMENU_TOP_LEFT_Y"; then
        check "Position > Top left stores Corner 3" poll 10 corner_is 0x3
        read_rects
        check "and moves the strip to (8, 8) of the work area" poll 10 strip_at $((wl + 8)) $((wt + 8))
    else
        fail "menu opens for Position > Top left"
    fi

    # shellcheck disable=SC2086
    if open_menu $position && choose "$MENU_EXIT_Y"; then
        if wait_program 20; then
            check "Exit ends the program with exit code 0" test "$program_status" = "0"
        else
            fail "Exit ends the program" "still running after 20 s"
        fi
        check "Exit removes the strip" test "$(helper count "$OVERLAY_CLASS" | tr -d '\r')" = "count=0"
        check "Exit removes the notification icon" tray_icon_gone
    else
        fail "menu opens for Exit"
    fi

    # The next start reads the stored corner.
    end_programs
    start_program
    if wait_window "$OVERLAY_CLASS" visible 30000; then
        read_rects
        check "the next start places the strip at (8, 8) of the work area ($l,$t)" \
            test "$l" -eq $((wl + 8)) -a "$t" -eq $((wt + 8))
    else
        fail "the next start shows the strip"
    fi
}

# ---------------------------------------------------------------------------------------
# Japanese. Wine takes the user's UI language from the locale of the process; a Japanese
# locale is generated for the run (once per build folder) with glibc's localedef from the
# locales package's sources, and found through LOCPATH, so the machine needs no change.

JAPANESE_LOCALES="$BUILD/e2e-locale"

japanese_locale() {
    [ -d "$JAPANESE_LOCALES/ja_JP.UTF-8" ] && return 0
    command -v localedef >/dev/null 2>&1 && [ -e /usr/share/i18n/locales/ja_JP ] || return 1
    mkdir -p "$JAPANESE_LOCALES"
    localedef -i ja_JP -f UTF-8 "$JAPANESE_LOCALES/ja_JP.UTF-8" >>"$LOGS/$current.stderr" 2>&1
    [ -d "$JAPANESE_LOCALES/ja_JP.UTF-8" ]
}

# menu_picture <name> <icon x> <icon y>: opens the menu, saves the picture of it as
# $LOGS/<test>.<name>.png, prints its "width height" and closes it again.
menu_picture() {
    local l t r b shot="$LOGS/$current.$1.root.png"
    open_menu "$2" "$3" || return 1
    # The pointer away from the icon, whose tooltip would cover part of the menu.
    xdotool mousemove 640 200 sleep 0.8 >/dev/null 2>&1
    IFS=, read -r l t r b <<<"$(window_info "#32768" rect)"
    import -window root "$shot" 2>/dev/null &&
        convert "$shot" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$LOGS/$current.$1.png" 2>/dev/null
    click_elsewhere
    wait_window "#32768" absent 10000
    [ -n "$b" ] && echo "$((r - l)) $((b - t))"
}

test_japanese() {
    if ! japanese_locale; then
        fail "a Japanese locale for Wine" "localedef or /usr/share/i18n/locales/ja_JP missing (Debian package locales)"
        return
    fi
    local out japanese_env=(LC_ALL=ja_JP.UTF-8 LOCPATH="$JAPANESE_LOCALES")
    program_env=("${japanese_env[@]}")
    out="$(wine_run 60 "$PORT_CHECK" --ui-texts | tr -d '\r')"
    program_env=()
    check "under ja_JP.UTF-8 the UI language is 0x0411" grep -q -x "ui_language=0x00000411" <<<"$out"
    local line
    for line in "language=Japanese" "show=表示する" "position=置く場所" "bottom_right=右下" "bottom_left=左下" \
        "top_right=右上" "top_left=左上" "start_with_windows=Windows の起動時に開く" "exit=終了" \
        'tooltip=KESTRO Ondrivel\nクリックで表示・非表示、右クリックでメニュー'; do
        check "Japanese text: $line" grep -q -x -F "$line" <<<"$out"
    done
    out="$(wine_run 60 "$PORT_CHECK" --ui-texts | tr -d '\r')"
    check "under C.UTF-8: 0x0409 and the English texts" \
        grep -q -x -F "start_with_windows=Start with Windows" <<<"$out"

    # One look at the real menu in each language: the same rows, other texts.
    local english japanese
    start_with_icon || return
    # shellcheck disable=SC2086
    english="$(menu_picture english $icon_position)"
    stop_program
    program_env=("${japanese_env[@]}")
    start_with_icon
    local started_ok=$?
    program_env=()
    [ "$started_ok" -eq 0 ] || return
    # shellcheck disable=SC2086
    japanese="$(menu_picture japanese $icon_position)"
    if [ -z "$english" ] || [ -z "$japanese" ]; then
        fail "the menu opens in both languages" "english '${english}', japanese '${japanese}'"
        return
    fi
    check "the Japanese menu has the English one's height ($japanese, English $english)" \
        test "${japanese#* }" = "${english#* }"
    local differing
    differing="$(compare -metric AE "$LOGS/$current.english.png" "$LOGS/$current.japanese.png" null: 2>&1 || true)"
    check "but other texts: it looks different ($differing pixels differ)" \
        test "${japanese% *}" != "${english% *}" -o "${differing%% *}" != "0"
}

# ---------------------------------------------------------------------------------------
# --probe.

PROBE_PASS='^CPU ([0-9]+%|--)  MEM [0-9]+% [0-9]+\.[0-9]/[0-9]+\.[0-9] GB  （CPU ([0-9]+|--)・GPU ([0-9]+|--)・MEM ([0-9]+|--) µs）  エンジンを 1 つずつ読むと \[\]（([0-9]+|--) µs）$'

test_probe() {
    local out="$LOGS/$current.report" seen="$LOGS/$current.windows" done="$LOGS/$current.done"
    local watcher status started_at elapsed
    # Meanwhile a watcher notes any window of the program, until told that the report is done.
    (
        while [ ! -e "$done" ]; do
            if [ "$(helper count "$CONTROL_CLASS" | tr -d '\r')" != "count=0" ] ||
                [ "$(helper count "$OVERLAY_CLASS" | tr -d '\r')" != "count=0" ]; then
                echo seen >"$seen"
            fi
            sleep 0.3
        done
    ) &
    watcher=$!
    started+=("$watcher")
    # Into a pipe, as `ondrivel --probe | more` would.
    started_at=$EPOCHREALTIME
    (cd "$BUILD" && timeout --kill-after=5 60 wine "$EXE" --probe 2>>"$LOGS/$current.stderr" | cat >"$out"; exit "${PIPESTATUS[0]}")
    status=$?
    elapsed=$(( (${EPOCHREALTIME/./} - ${started_at/./}) / 1000 ))
    touch "$done"
    wait "$watcher" 2>/dev/null
    check "--probe exits with code 0" test "$status" -eq 0
    check "--probe creates no window" test ! -e "$seen"
    # Five one-second passes; Wine's start-up comes on top.
    check "the report takes a little over five seconds (${elapsed} ms)" test "$elapsed" -ge 5000 -a "$elapsed" -lt 20000

    local report
    report="$(tr -d '\r' <"$out")"
    check "it starts with an empty line" test "$(sed -n 1p <<<"$report")" = ""
    check "no adapters under Wine, read by nodes" test "$(sed -n 2p <<<"$report")" = "GPU 0 枚（使用率の読み方 Nodes）"
    check "the processor is read by time" \
        test "$(sed -n 3p <<<"$report")" = "CPU の読み方 Time（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）"
    check "the explanation line" \
        test "$(sed -n 4p <<<"$report")" = "（かっこの中は、読み取り 1 回に CPU が使った時間。3 GHz として µs に直したもの）"
    local passes numbers
    passes="$(sed -n '5,$p' <<<"$report" | grep -c -E "$PROBE_PASS")"
    check "five pass lines, and nothing else ($passes of $(($(wc -l <<<"$report") - 4)))" \
        test "$passes" -eq 5 -a "$(wc -l <<<"$report")" -eq 9
    numbers="$(sed -n '6,9p' <<<"$report" | grep -c -E '^CPU [0-9]+%')"
    check "passes 2 to 5 show a processor load ($numbers)" test "$numbers" -eq 4
    echo "INFO probe pass: $(sed -n 9p <<<"$report")"

    # Nowhere to write: the report is lost, the exit code is still 0.
    (cd "$BUILD" && timeout --kill-after=5 60 wine "$EXE" --probe >&- 2>>"$LOGS/$current.stderr")
    check "--probe with standard output closed exits with code 0" test $? -eq 0

    # Only the exact argument selects the report.
    local argument
    for argument in --PROBE x--probe; do
        start_program "$argument"
        if wait_window "$OVERLAY_CLASS" visible 30000; then
            pass "\"$argument\" starts the normal program"
            helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
            wait_program 20
            check "  which closes with exit code 0" test "$program_status" = "0"
        else
            fail "\"$argument\" starts the normal program" "no strip"
        fi
        stop_program
    done
}

# ---------------------------------------------------------------------------------------
# Other programs of the logon session: a forged power broadcast to the control window,
# WM_CLOSE to the strip, the instance's name taken by an object of another kind. After each
# there must be one working instance.

INSTANCE_NAME='Local\KESTRO.Ondrivel.Instance'

alive() {
    kill -0 "$1" 2>/dev/null
}

instance_name_free() {
    ! helper exists "$INSTANCE_NAME"
}

# one_working_instance <pid> <when>: the process runs, with one control window, one strip
# shown, exactly one icon, and the icon still hides and shows the strip.
one_working_instance() {
    local pid="$1" when="$2" position count
    check "$when: the program runs on" alive "$pid"
    check "$when: one control window" test "$(helper count "$CONTROL_CLASS" | tr -d '\r')" = "count=1"
    check "$when: one strip window" test "$(helper count "$OVERLAY_CLASS" | tr -d '\r')" = "count=1"
    check "$when: the strip is shown" test "$(window_info "$OVERLAY_CLASS" visible)" = "1"
    if ! position="$(wait_tray_icon)"; then
        fail "$when: the notification icon is there"
        return
    fi
    count="$(tray_icon_count)"
    check "$when: exactly one icon ($count)" test "$count" = "1"
    # shellcheck disable=SC2086
    click_at $position 1
    check "$when: a click on the icon hides the strip" wait_window "$OVERLAY_CLASS" hidden 10000
    # shellcheck disable=SC2086
    click_at $position 1
    check "$when: and the next shows it" wait_window "$OVERLAY_CLASS" visible 10000
}

# WM_POWERBROADCAST (0x218) / PBT_POWERSETTINGCHANGE (0x8013) posted by another program,
# its lParam pointing nowhere: only a notification that Windows sends carries a record.
test_forged_power_broadcast() {
    start_with_icon || return
    local pid="$program_pid" address
    for address in 0x10 0xDEADBEEF000 -16; do
        check "WM_POWERBROADCAST with lParam $address is posted to the control window" \
            helper post "$CONTROL_CLASS" 0x218 0x8013 "$address"
        sleep 2  # a crash takes a moment to end the process
        check "  and the program runs on" alive "$pid"
    done
    one_working_instance "$pid" "after the forged broadcasts"
}

# WM_CLOSE from another program to the strip: the strip is the program's own and stays.
test_close_to_strip() {
    start_program
    if ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "the strip appears" "no strip"
        return
    fi
    local pid="$program_pid" strip top
    check "WM_CLOSE is posted to the strip" helper post "$OVERLAY_CLASS" WM_CLOSE
    sleep 2
    check "the program runs on" alive "$pid"
    check "the strip window is still there" test "$(helper count "$OVERLAY_CLASS" | tr -d '\r')" = "count=1"
    check "and shown" test "$(window_info "$OVERLAY_CLASS" visible)" = "1"
    check "and drawn: the processor value shows a number" poll 15 strip_shows_number
    strip="$LOGS/$current.number.png"
    top="$(convert "$strip" -format %c histogram:info:- 2>/dev/null | sort -rn | head -n 1 | grep -o '#[0-9A-F]\{6\}')"
    check "on the background (14,17,22): $top" test "$top" = "#$BACKGROUND"
    helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
    program_status="no control window"
    wait_program 20
    check "WM_CLOSE to the control window still ends it with exit code 0 ($program_status)" test "$program_status" = "0"
}

# Another program holds the instance's name as an event, so the mutex cannot be made: two
# starts still leave one instance with one icon, the second handing over to the first.
test_squatted_instance_name() {
    (cd "$BUILD" && exec wine "$HELPER" squat "$INSTANCE_NAME" 300000 >/dev/null 2>>"$LOGS/$current.stderr") &
    local squatter=$!
    started+=("$squatter")
    if poll 30 helper exists "$INSTANCE_NAME"; then
        pass "another program holds \"$INSTANCE_NAME\" as an event"
        if start_with_icon; then
            local first_pid="$program_pid"
            start_program
            program_status="running"
            if wait_program 30; then
                check "the second start exits with code 0" test "$program_status" = "0"
            else
                fail "the second start ends" "still running after 30 s"
            fi
            program_pid="$first_pid"
            one_working_instance "$first_pid" "after two starts"
        fi
    else
        fail "another program holds \"$INSTANCE_NAME\" as an event"
    fi
    end_programs
    kill "$squatter" 2>/dev/null
    wait "$squatter" 2>/dev/null
    # The next test's start must find the name free.
    poll 10 instance_name_free ||
        fail "the event is gone with the program that held it"
}

# ---------------------------------------------------------------------------------------
# DLLs planted beside the exe, as someone could leave them in a Downloads folder: a copy of
# the exe in a folder of its own, with planted.dll (tests/e2e/planted_dll.cpp) under the
# names of DLLs that the program or Wine's own DLLs load. Whichever of them a process loads
# leaves "<name>.loaded" beside it. The program is started from that folder (as Explorer
# does), used as a user would (strip, icon, menu, a few ticks, Exit by WM_CLOSE), and run
# there with --probe; no marker may appear.

PLANTED_DLL="$BUILD/e2e-planted/planted.dll"
# Every DLL that Wine has (any of them could be resolved from the exe's folder), or where
# Wine's DLLs are not found, those the program and shell32 use.
planted_names() {
    local folder
    for folder in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib64/wine/x86_64-windows \
        /usr/lib/wine/x86_64-windows /opt/wine-stable/lib64/wine/x86_64-windows; do
        if compgen -G "$folder/*.dll" >/dev/null; then
            (cd "$folder" && ls -- *.dll) | sed 's/\.dll$//'
            return
        fi
    done
    printf '%s\n' shcore shell32 shlwapi pdh version uxtheme dwmapi imm32 comctl32 ole32 combase
}

# start_program_in <folder> [argument...]: start_program with the folder as the program's
# own and as the working directory.
start_program_in() {
    local folder="$1"
    shift
    (cd "$folder" && exec env "${program_env[@]}" wine "$folder/ondrivel.exe" "$@" >>"$LOGS/$current.stdout" 2>>"$LOGS/$current.stderr") &
    program_pid=$!
    started+=("$program_pid")
    program_pids+=("$program_pid")
}

# planted_markers <folder>: the names whose planted DLL was loaded, space-separated.
planted_markers() {
    (cd "$1" && for marker in *.dll.loaded; do [ -e "$marker" ] && printf '%s ' "${marker%.loaded}"; done)
}

test_planted_dlls() {
    local folder="$LOGS/$current.folder" name names markers
    if [ ! -f "$PLANTED_DLL" ]; then
        fail "planted.dll is built" "missing: $PLANTED_DLL"
        return
    fi
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$EXE" "$folder/ondrivel.exe"
    mapfile -t names < <(planted_names)
    for name in "${names[@]}"; do
        cp "$PLANTED_DLL" "$folder/$name.dll"
    done
    echo "INFO ${#names[@]} DLLs planted beside the exe"

    # The marker itself: loading the planted DLL by its path leaves one.
    wine_run 30 "$HELPER" load "$folder/shcore.dll" >/dev/null
    check "a planted DLL that is loaded leaves its marker" test -e "$folder/shcore.dll.loaded"
    rm -f "$folder"/*.loaded

    start_program_in "$folder"
    if start_in_folder_used "$folder"; then
        pass "the program runs from the folder: strip, icon, menu and ticks"
    else
        fail "the program runs from the folder" "$planted_step"
    fi
    program_status="not started"
    helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
    wait_program 20
    check "and closes with exit code 0 (${program_status})" test "$program_status" = "0"
    stop_program
    markers="$(planted_markers "$folder")"
    check "a normal run loads none of the planted DLLs${markers:+: loaded $markers}" test -z "$markers"
    rm -f "$folder"/*.loaded

    (cd "$folder" && timeout --kill-after=5 60 wine "$folder/ondrivel.exe" --probe >"$LOGS/$current.report" 2>>"$LOGS/$current.stderr")
    check "--probe from the folder exits with code 0" test $? -eq 0
    check "and writes its report" grep -q "^CPU " "$LOGS/$current.report"
    markers="$(planted_markers "$folder")"
    check "--probe loads none of the planted DLLs${markers:+: loaded $markers}" test -z "$markers"
}

# The started program used as a user would: its strip, its icon (Shell_NotifyIconW), its
# menu opened and closed, and the processor value as a number (a few ticks of the
# samplers). planted_step names the step that failed.
start_in_folder_used() {
    planted_step="no strip"
    wait_window "$OVERLAY_CLASS" visible 30000 || return 1
    planted_step="no notification icon"
    local position
    position="$(wait_tray_icon)" || return 1
    planted_step="the menu did not open"
    # shellcheck disable=SC2086
    open_menu $position || return 1
    click_elsewhere
    wait_window "#32768" absent 10000
    planted_step="the processor value never showed a number"
    poll 15 strip_shows_number
}

# ---------------------------------------------------------------------------------------
# The release package that the windows build makes.

test_package() {
    local zip="$BUILD/$PACKAGE" list unpacked="$LOGS/package"
    if [ ! -f "$zip" ] || [ ! -f "$zip.sha256" ]; then
        fail "$PACKAGE and $PACKAGE.sha256 are built" "missing in $BUILD"
        return
    fi
    list="$(cmake -E tar tf "$zip" 2>/dev/null | sort | tr '\n' ' ')"
    check "the zip holds LICENSE, README.md and ondrivel.exe ($list)" test "$list" = "LICENSE README.md ondrivel.exe "
    check "its checksum file names it and matches" \
        bash -c 'cd "$1" && grep -q -E "^[0-9a-f]{64}  $2\$" "$2.sha256" && sha256sum --check --status "$2.sha256"' _ "$BUILD" "$PACKAGE"
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$zip")
    check "the packed exe is the built one" cmp -s "$unpacked/ondrivel.exe" "$EXE"
    check "the packed README.md and LICENSE are the sources'" \
        bash -c 'cmp -s "$1/README.md" "$2/README.md" && cmp -s "$1/LICENSE" "$2/LICENSE"' _ "$unpacked" "$SOURCE"
    check "LICENSE is MIT, KESTRO's" bash -c 'grep -q "^MIT License" "$1" && grep -q -F "Copyright (c) 2026 KESTRO" "$1"' _ "$SOURCE/LICENSE"
}

# ---------------------------------------------------------------------------------------
# Scenarios in files of their own.

source "$(dirname "${BASH_SOURCE[0]}")/run_command.sh"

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
    clean_settings
    "test_$name"
    end_programs
    if [ "$test_failed" -ne 0 ] && [ -s "$LOGS/$name.stderr" ]; then
        echo "-- stderr of $name:"
        filter_noise <"$LOGS/$name.stderr" | tail -n 20
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
