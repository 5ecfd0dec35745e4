# shellcheck shell=bash
# The run command's own start path (scripts/run.sh after its build: run_in_desktop) on an
# Xvfb and in a prefix of its own, as a user's first look: the strip must lie beside the
# taskbar, above it, not over it. Sourced by run.sh.

RUN_PREFIX="$BUILD/e2e-run-prefix"
run_command_pid=""

# in_run <command...>: a harness command with the run's display and prefix.
run_display=""
in_run() {
    local saved=("${program_env[@]}")
    program_env=(DISPLAY="$run_display" WINEPREFIX="$RUN_PREFIX")
    "$@"
    local status=$?
    program_env=("${saved[@]}")
    return "$status"
}

run_command_said() {
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    grep -q -F "$1" "$LOGS/$current.out"
}

run_command_ended() {
    ! kill -0 "$run_command_pid" 2>/dev/null
}

test_run_command() {
    local out="$LOGS/$current.out"
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    (cd "$SOURCE" && exec env -u DISPLAY WINEPREFIX="$RUN_PREFIX" \
        bash -c 'source scripts/wine_desktop.sh && run_in_desktop "$1"' _ "$BUILD" \
        >"$out" 2>>"$LOGS/$current.stderr") &
    run_command_pid=$!
    started+=("$run_command_pid")
    # The first time it also creates its prefix, which takes a minute.
    if ! poll 240 run_command_said "To end it"; then
        fail "the run command starts the program and says so" "$(tr '\n' ' ' <"$out")"
        return
    fi
    run_display="$(sed -n 's/.* on display \(:[0-9]*\),.*/\1/p' "$out" | head -n 1)"
    check "it names the display to look at ($run_display)" test -n "$run_display"
    check "it says where the strip is" run_command_said "The strip: the bottom-right corner, just above the taskbar"
    check "it says where the icon is" run_command_said "in the taskbar's notification area"
    check "it says how to end it" run_command_said "Exit in the icon's menu, or Ctrl-C here"
    check "the strip is shown" in_run wait_window "$OVERLAY_CLASS" visible 30000
    check "the helper's icon that held the taskbar is gone" \
        test "$(in_run helper count KESTRO.E2E.Hold | tr -d '\r')" = "count=0"

    local l t r b wl wt wr wb tl tt tr tb
    in_run read_rects
    IFS=, read -r tl tt tr tb <<<"$(in_run window_info Shell_TrayWnd rect)"
    check "the taskbar holds the bottom of the screen ($tl,$tt,$tr,$tb), out of the work area ($wl,$wt,$wr,$wb)" \
        test -n "$tb" -a "$tb" -eq 800 -a "$wb" -le "$tt"
    check "the strip ($l,$t,$r,$b) lies above the taskbar, 8 px from the work area's right and bottom" \
        test -n "$b" -a "$b" -le "$tt" -a "$r" -eq $((wr - 8)) -a "$b" -eq $((wb - 8))

    # On the screen: the strip's place shows the strip, and the taskbar below it is not covered.
    local shot="$LOGS/$current.root.png" strip_top taskbar_top
    if DISPLAY="$run_display" import -window root "$shot" 2>/dev/null; then
        strip_top="$(convert "$shot" -crop "$((r - l))x$((b - t))+$l+$t" +repage -format %c histogram:info:- 2>/dev/null |
            sort -rn | head -n 1 | grep -o '#[0-9A-F]\{6\}')"
        check "the screenshot shows the strip's background (14,17,22) at its place ($strip_top)" \
            test "$strip_top" = "#$BACKGROUND"
        taskbar_top="$(convert "$shot" -crop "$((r - l))x$((tb - tt))+$l+$tt" +repage -format %c histogram:info:- 2>/dev/null |
            sort -rn | head -n 1 | grep -o '#[0-9A-F]\{6\}')"
        check "and the taskbar below it its own colour ($taskbar_top)" test -n "$taskbar_top" -a "$taskbar_top" != "#$BACKGROUND"
        cp "$shot" "$LOGS/run_command.png"
    else
        fail "a screenshot of the run's display $run_display"
    fi
    (export DISPLAY="$run_display"; wait_tray_icon >/dev/null)
    check "the program's icon (the green bar) is in the taskbar" test $? -eq 0

    # Exit ends the program, and the run command ends with it, taking its Xvfb along.
    in_run helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
    if poll 30 run_command_ended; then
        wait "$run_command_pid"
        check "when the program ends, the run command ends with its status 0" test $? -eq 0
        check "and its Xvfb is gone" test ! -e "/tmp/.X11-unix/X${run_display#:}"
    else
        fail "the run command ends with the program" "still running after 30 s"
    fi
}

# The run command with --probe: the report and nothing else (no window opened, so nothing
# about a strip, an icon or a desktop to look at), and it ends by itself with the program.
test_run_command_probe() {
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    local out="$LOGS/$current.out" status
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    (cd "$SOURCE" && exec env -u DISPLAY WINEPREFIX="$RUN_PREFIX" timeout --kill-after=5 300 \
        bash -c 'source scripts/wine_desktop.sh && run_in_desktop "$1" --probe' _ "$BUILD" \
        >"$out" 2>>"$LOGS/$current.stderr")
    status=$?
    check "the run command with --probe ends with the program, status 0 ($status)" test "$status" -eq 0
    local report  # the first run in the prefix also says that it creates the prefix
    report="$(grep -v '^Creating the Wine prefix ' "$out" | tr -d '\r')"
    check "it prints the report: an empty line, the adapters, the methods and five passes" \
        test "$(sed -n 2p <<<"$report")" = "GPU 0 枚（使用率の読み方 Nodes）" -a "$(probe_passes <<<"$report")" -eq 5
    check "and nothing else ($(wc -l <<<"$report") lines)" test "$(wc -l <<<"$report")" -eq 9
    check "nothing about a strip, an icon or a desktop" test -z "$(grep -i -E 'strip|icon|desktop|Ctrl-C' "$out")"
}
