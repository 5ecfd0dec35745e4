# shellcheck shell=bash
# The harness every scenario uses: the names of the program and its build, the tools it
# needs, the processes it starts and ends by PID, the Wine programs it runs, results
# (pass, fail, check), the program started and stopped, windows, polling and the registry.
# Sourced by run.sh with BUILD (the build folder) and E2E_DIR (tests/e2e) set.

EXE="$BUILD/ondrivel.exe"
PORT_CHECK="$BUILD/port_check.exe"
HELPER="$BUILD/e2e_helper.exe"
LOGS="$BUILD/e2e-logs"
CONTROL_CLASS="KESTRO.Ondrivel.Control"
OVERLAY_CLASS="KESTRO.Ondrivel.Overlay"
# shellcheck disable=SC2034 # read by the scenarios
TITLE="KESTRO Ondrivel"
# shellcheck disable=SC2034 # read by the scenarios
STRIP_EX_STYLE="0x080800A8"
# shellcheck disable=SC2034 # read by the scenarios
EXE_SIZE_GOAL=$((300 * 1024))
# shellcheck disable=SC2034 # read by the scenarios
PACKAGE="ondrivel-0.1.0-win64.zip"
# shellcheck disable=SC2034 # read by the scenarios
CHECK_KIT="ondrivel-0.1.0-win64-checks.zip"
SETTINGS_KEY='HKCU\Software\KESTRO\Ondrivel'
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
RUN_VALUE="KESTRO Ondrivel"
# The sources the build folder was made from (docs/strip.png and the packed files).
SOURCE="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt" 2>/dev/null)"
[ -d "$SOURCE" ] || SOURCE="$(cd "$E2E_DIR/../.." && pwd)"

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
# shellcheck source=../../../scripts/wine_desktop.sh
source "$E2E_DIR/../../scripts/wine_desktop.sh"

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
    # shellcheck disable=SC2034 # read by run.sh after each test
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
    local seconds="$1"
    program_status="running"
    for _ in $(seq $((seconds * 10))); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid"
            # shellcheck disable=SC2034 # read by the scenarios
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
    # shellcheck disable=SC2034 # read_rects sets all eight; only the corner is compared
    local l t r b wl wt wr wb
    read_rects && [ "$l" -eq "$1" ] && [ "$t" -eq "$2" ]
}


# alive <pid>: the process runs.
alive() {
    kill -0 "$1" 2>/dev/null
}
