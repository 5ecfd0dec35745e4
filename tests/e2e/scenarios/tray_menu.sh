# shellcheck shell=bash
# The icon's menu by mouse. Sourced by run.sh.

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
    # shellcheck disable=SC2154 # icon_position: set by start_with_icon (lib/tray.sh)
    local position="$icon_position"

    # shellcheck disable=SC2086
    check "a right click opens the menu" open_menu $position
    # shellcheck disable=SC2034 # read_rects sets all eight below; the right and bottom edges are not compared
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
            # shellcheck disable=SC2154 # program_status: set by wait_program (lib/harness.sh)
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
