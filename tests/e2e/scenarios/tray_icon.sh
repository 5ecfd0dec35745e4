# shellcheck shell=bash
# The notification icon by mouse. Sourced by run.sh.

test_tray_icon() {
    start_with_icon || return
    # shellcheck disable=SC2154 # icon_position: set by start_with_icon (lib/tray.sh)
    local position="$icon_position"
    pass "notification icon on the taskbar (at $position)"
    # shellcheck disable=SC2086
    click_at $position 1
    check "a left click on the icon hides the strip" wait_window "$OVERLAY_CLASS" hidden 10000
    # A second start shows the hidden strip of the first and ends; the first goes on.
    local first_pid="$program_pid"
    start_program
    wait_program 30
    # shellcheck disable=SC2154 # program_status: set by wait_program (lib/harness.sh)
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
