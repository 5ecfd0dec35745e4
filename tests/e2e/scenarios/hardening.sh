# shellcheck shell=bash
# Other programs of the session, and DLLs planted beside the exe. Sourced by run.sh.

# ---------------------------------------------------------------------------------------
# Other programs of the logon session: a forged power broadcast to the control window,
# WM_CLOSE to the strip, the instance's name taken by an object of another kind. After each
# there must be one working instance.

INSTANCE_NAME='Local\KESTRO.Ondrivel.Instance'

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
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    strip="$LOGS/$current.number.png"
    top="$(convert "$strip" -format %c histogram:info:- 2>/dev/null | sort -rn | head -n 1 | grep -o '#[0-9A-F]\{6\}')"
    check "on the background (14,17,22): $top" test "$top" = "#$BACKGROUND"
    helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
    program_status="no control window"
    wait_program 20
    check "WM_CLOSE to the control window still ends it with exit code 0 ($program_status)" test "$program_status" = "0"
}

# WM_SYSCOMMAND (0x112) from another program asking to move or size a window of the program
# (SC_MOVE, SC_SIZE, and SC_MOVE | HTCAPTION as a title-bar drag sends it), then Exit: the
# process must end with the windows, leaving the instance name free, so that the next start
# runs instead of handing over to nobody. Exit is the WM_COMMAND the menu posts for it
# (CMD_EXIT, 3): a move loop, where one runs, holds the mouse, so the menu cannot be opened
# by mouse meanwhile; Wine's move loop also takes the quit message that the exit posts.
test_forged_move_then_exit() {
    local case class command before pid
    for case in "$OVERLAY_CLASS 0xF010" "$OVERLAY_CLASS 0xF000" "$OVERLAY_CLASS 0xF012" "$CONTROL_CLASS 0xF010"; do
        read -r class command <<<"$case"
        start_program
        if ! wait_window "$OVERLAY_CLASS" visible 30000; then
            fail "the strip appears" "no strip"
            end_programs
            return
        fi
        pid="$program_pid"
        before="$(window_info "$OVERLAY_CLASS" rect)"
        check "WM_SYSCOMMAND $command is posted to $class" helper post "$class" 0x112 "$command" 0
        sleep 2
        check "  the program runs on" alive "$pid"
        check "  the strip stays where it was ($before), shown" \
            test "$(window_info "$OVERLAY_CLASS" rect)/$(window_info "$OVERLAY_CLASS" visible)" = "$before/1"
        check "  Exit is posted as the menu posts it" helper post "$CONTROL_CLASS" 0x111 3 0
        if wait_program 20; then
            check "  Exit ends the process with exit code 0" test "$program_status" = "0"
        else
            fail "  Exit ends the process" "still running 20 s after Exit"
        fi
        check "  no window of the program is left" \
            test "$(helper count "$CONTROL_CLASS" | tr -d '\r')/$(helper count "$OVERLAY_CLASS" | tr -d '\r')" = "count=0/count=0"
        end_programs
        check "  the instance name is free again" poll 10 instance_name_free
    done
    start_program
    check "the next start shows its own strip" wait_window "$OVERLAY_CLASS" visible 30000
    end_programs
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

# Another program holds a mutex of the instance's name. One that never took its ownership:
# a start takes it at once and runs. One that owns it: a start waits its bounded 5 s for a
# control window that does not come, then runs without the mutex. Either way the next start
# hands over to it, and one working instance is left.
test_squatted_instance_mutex() {
    local hold squatter first_pid begun
    for hold in unowned owned; do
        (cd "$BUILD" && exec wine "$HELPER" mutex "$INSTANCE_NAME" "$hold" 300000 >/dev/null 2>>"$LOGS/$current.stderr") &
        squatter=$!
        started+=("$squatter")
        if poll 30 helper exists "$INSTANCE_NAME"; then
            pass "another program holds \"$INSTANCE_NAME\" as a mutex, $hold"
            begun=$SECONDS
            if start_with_icon; then
                first_pid="$program_pid"
                if [ "$hold" = owned ]; then
                    check "  the start waited its 5 s for a window first ($((SECONDS - begun)) s)" test $((SECONDS - begun)) -ge 5
                fi
                start_program
                if wait_program 30; then
                    check "  the second start exits with code 0" test "$program_status" = "0"
                else
                    fail "  the second start ends" "still running after 30 s"
                fi
                program_pid="$first_pid"
                one_working_instance "$first_pid" "the name held $hold, after two starts"
            fi
        else
            fail "another program holds \"$INSTANCE_NAME\" as a mutex, $hold"
        fi
        end_programs
        kill "$squatter" 2>/dev/null
        wait "$squatter" 2>/dev/null
        poll 10 instance_name_free ||
            fail "  the mutex is gone with the programs that held it"
    done
}

# Fifty starts at once while the running instance exits (Exit, as the menu posts it): each
# finds the name taken, kept by the other starts' handles, and no window for a moment; one
# gets the mutex's ownership and runs, the others hand over to it and end with exit code 0.
# A handle of the name is held across the Exit without ownership, as a start still waiting
# holds one, so that the name is never free in between, however the fifty are spread in time.
STARTS_DURING_EXIT=50
test_starts_during_exit() {
    start_with_icon || return
    local first_pid="$program_pid" starts=() running=() pid code bad_codes=0 holder
    local held="$LOGS/$current.held"
    (cd "$BUILD" && exec wine "$HELPER" mutex "$INSTANCE_NAME" unowned 30000 >"$held" 2>>"$LOGS/$current.stderr") &
    holder=$!
    started+=("$holder")
    check "a waiting start's handle of the name is open" poll 30 grep -q '^held=unowned' "$held"
    check "Exit is posted as the menu posts it" helper post "$CONTROL_CLASS" 0x111 3 0
    for _ in $(seq "$STARTS_DURING_EXIT"); do
        start_program
        starts+=("$program_pid")
    done
    program_pid="$first_pid"
    if wait_program 30; then
        check "the exiting instance ends with exit code 0" test "$program_status" = "0"
    else
        fail "the exiting instance ends" "still running after 30 s"
    fi
    # All but one end: fifty Wine processes take a while to start, and then a start waits 5 s
    # at most. Counted again after a start's longest wait, so that a last one still waiting
    # is not taken for the instance.
    local deadline=$((SECONDS + 120)) settled=""
    while :; do
        running=()
        for pid in "${starts[@]}"; do
            alive "$pid" && running+=("$pid")
        done
        if [ "${#running[@]}" -le 1 ]; then
            [ -n "$settled" ] && break
            settled=1
            sleep 6
            continue
        fi
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 1
    done
    for pid in "${starts[@]}"; do
        alive "$pid" && continue
        wait "$pid"
        code=$?
        [ "$code" -eq 0 ] || bad_codes=$((bad_codes + 1))
    done
    check "of $STARTS_DURING_EXIT starts, exactly one runs on (${#running[@]})" test "${#running[@]}" -eq 1
    check "  the others ended with exit code 0 ($bad_codes did not)" test "$bad_codes" -eq 0
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    [ "${#running[@]}" -eq 1 ] || return
    one_working_instance "${running[0]}" "after $STARTS_DURING_EXIT starts during an Exit"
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
    # shellcheck disable=SC2154 # program_env: the harness's environment for the programs (lib/harness.sh)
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
