# shellcheck shell=bash
# Both windows with their classes, title and styles, a second start, WM_CLOSE, and the strip's
# place and pixels. Sourced by run.sh.

test_windows() {
    start_program
    if ! wait_window "$CONTROL_CLASS" present 30000 || ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "both windows appear" "control or strip window missing"
        return
    fi
    pass "both windows appear"
    check "control window title" test "$(window_info "$CONTROL_CLASS" title)" = "$TITLE"
    check "strip window title" test "$(window_info "$OVERLAY_CLASS" title)" = "$TITLE"
    check "strip window ex style $STRIP_EX_STYLE" test "$(window_info "$OVERLAY_CLASS" exstyle)" = "$STRIP_EX_STYLE"
    check "control window stays hidden" test "$(window_info "$CONTROL_CLASS" visible)" = "0"
    check "one control window" test "$(helper count "$CONTROL_CLASS" | tr -d '\r')" = "count=1"

    # A second start hands over to the first and ends at once.
    local first_pid="$program_pid"
    start_program
    if wait_program 30; then
        # shellcheck disable=SC2154 # program_status: set by wait_program (lib/harness.sh)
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

    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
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
