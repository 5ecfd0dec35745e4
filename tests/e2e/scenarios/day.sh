# shellcheck shell=bash
# A long day of the shipped exe with both graphics doubles, while the machine around it changes
# on a seeded schedule (lib/day_plan.py): driver resets (the adapters vanish and come back with
# new LUIDs, mostly in the other order), processes coming and going on the engines, 20,000
# instances and back, statistics and engine counters failing for a while, display, work-area
# and DPI changes, "TaskbarCreated", resume from sleep, the menu opened and cancelled, corner
# changes, hide and show, second starts. The doubles re-read their scenario file whenever the
# day replaces it. Run only when named (long_day): ./scripts/soak_wine.sh MINUTES [SEED].
#
# Every minute and at the end it records from outside: the process's VmRSS and RssAnon
# (/proc), the entries of its GDI handle table and the session's USER handles in use
# (e2e_helper gdi, user), and the adapter handles and PDH queries open in the doubles (their
# log). It passes when, from the first minute's end on, no count grows at all and neither
# memory figure grows by more than DAY_MEMORY_SLACK_KIB; when the program is alive with one
# icon at each of them; and when every check of the strip's cells and of a probe shows what
# the scenario in force implies. Sourced by run.sh.

# Memory may grow this much over its figure at the first minute's end: the allocator keeps
# freed blocks in its own lists and returns them to the system in its own time, so the
# resident and anonymous sizes move by some hundreds of KiB with no leak. Counts have no
# such noise: a handle is open or it is not.
DAY_MEMORY_SLACK_KIB=1536

day_log_path() {  # day_log_path <role>: the doubles' log of that kind of process
    echo "$LOGS/day.$1.log"
}

# The environment of a program of the day: the doubles, and a role that names its log and
# lets day_linux_pid find the main one among Wine's processes.
day_env() {
    local log
    log="$(day_log_path "$1")"
    echo "ONDRIVEL_DAY_ROLE=$1"
    echo "ONDRIVEL_DOUBLES_LOG=Z:${log//\//\\}"
}

# day_linux_pid <role> <exe name>: the Linux process of a Windows program of this prefix
# whose environment has that role: Wine runs a Windows
# process as a Linux one whose first argument is the exe's path.
day_linux_pid() {
    local proc role="$1" name="$2"
    for proc in /proc/[0-9]*; do
        [ -O "$proc" ] || continue
        tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -q -x -F "WINEPREFIX=$WINEPREFIX" || continue
        tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -q -x -F "ONDRIVEL_DAY_ROLE=$role" || continue
        tr '\0' '\n' 2>/dev/null <"$proc/cmdline" | head -n 1 | grep -q -i -F -e "$name" || continue
        echo "${proc#/proc/}"
        return 0
    done
    return 1
}

# The last count of open handles (kmt) or queries (pdh) in the main program's doubles' log.
day_open() {
    local pattern
    case "$1" in
        kmt) pattern='^[0-9]+ kmt (enum_fill discovery|close) .*open=' ;;
        pdh) pattern='^[0-9]+ pdh (open_query|close_query) .*open=' ;;
    esac
    grep -E "$pattern" "$(day_log_path main)" | tail -n 1 | sed 's/.*open=\([0-9]*\).*/\1/'
}

day_rows=()  # "minute rss anon gdi user handles queries alive"
day_measure() {
    local minute="$1" pid rss="" anon="" gdi user handles queries alive="no"
    pid="$(day_linux_pid main ondrivel.exe)"
    if [ -n "$pid" ]; then
        rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")"
        anon="$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status")"
    fi
    gdi="$(helper gdi "$OVERLAY_CLASS" | tr -d '\r' | sed -n 's/^gdi_objects=//p')"
    user="$(helper user | tr -d '\r' | sed -n 's/^user_in_use=//p')"
    handles="$(day_open kmt)"
    queries="$(day_open pdh)"
    # shellcheck disable=SC2154 # program_pid: set by start_program (lib/harness.sh)
    if alive "$program_pid" && locate_tray_icon >/dev/null && [ "$(tray_icon_count)" = "1" ]; then alive="yes"; fi
    day_rows+=("$minute ${rss:-?} ${anon:-?} ${gdi:-?} ${user:-?} ${handles:-?} ${queries:-?} $alive")
    echo "INFO minute $minute: VmRSS ${rss:-?} KiB, RssAnon ${anon:-?} KiB, GDI ${gdi:-?}, USER ${user:-?}, adapter handles ${handles:-?}, PDH queries ${queries:-?}, alive with one icon: $alive"
    check "minute $minute: the program is alive with one icon" test "$alive" = "yes"
}

# The table, and the growth check of every later row against the first minute's.
day_verdict() {
    local row base minute rss anon gdi user handles queries alive
    printf '\n| minute | VmRSS KiB | RssAnon KiB | GDI objects | USER in use (session) | adapter handles | PDH queries | alive, one icon |\n'
    printf '|---|---|---|---|---|---|---|---|\n'
    for row in "${day_rows[@]}"; do
        read -r minute rss anon gdi user handles queries alive <<<"$row"
        printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$minute" "$rss" "$anon" "$gdi" "$user" "$handles" "$queries" "$alive"
    done
    echo
    base="${day_rows[0]:-}"
    [ -n "$base" ] || { fail "the day measured its first minute"; return; }
    local b_minute b_rss b_anon b_gdi b_user b_handles b_queries
    read -r b_minute b_rss b_anon b_gdi b_user b_handles b_queries _ <<<"$base"
    for row in "${day_rows[@]:1}"; do
        read -r minute rss anon gdi user handles queries alive <<<"$row"
        day_no_growth "minute $minute: VmRSS $rss KiB" "$rss" "$b_rss" "$DAY_MEMORY_SLACK_KIB"
        day_no_growth "minute $minute: RssAnon $anon KiB" "$anon" "$b_anon" "$DAY_MEMORY_SLACK_KIB"
        day_no_growth "minute $minute: GDI objects $gdi" "$gdi" "$b_gdi" 0
        day_no_growth "minute $minute: USER handles in use $user" "$user" "$b_user" 0
        day_no_growth "minute $minute: open adapter handles $handles" "$handles" "$b_handles" 0
        day_no_growth "minute $minute: open PDH queries $queries" "$queries" "$b_queries" 0
    done
}

day_no_growth() {  # day_no_growth <what> <value> <first minute's> <slack>
    if [[ "$2" =~ ^[0-9]+$ && "$3" =~ ^[0-9]+$ ]] && [ "$2" -le $(($3 + $4)) ]; then
        pass "$1, at most $(($3 + $4)) (minute $b_minute: $3)"
    else
        fail "$1" "grew past $3 + $4 of minute $b_minute"
    fi
}

# The strip in corner <n> of the work area, 8 px from its edges.
day_in_corner() {
    local l t r b wl wt wr wb
    read_rects || return 1
    case "$1" in
        0) [ "$r" -eq $((wr - 8)) ] && [ "$b" -eq $((wb - 8)) ] ;;
        1) [ "$l" -eq $((wl + 8)) ] && [ "$b" -eq $((wb - 8)) ] ;;
        2) [ "$r" -eq $((wr - 8)) ] && [ "$t" -eq $((wt + 8)) ] ;;
        3) [ "$l" -eq $((wl + 8)) ] && [ "$t" -eq $((wt + 8)) ] ;;
    esac
}

# The Position submenu's rows: Bottom right, Bottom left, Top right, Top left.
DAY_CORNER_ROWS=(11 27 43 59)

# day_open_menu: the icon's menu by mouse, tried twice (a loaded machine can miss a click),
# with the icon's position in day_icon.
day_icon=""
day_open_menu() {
    local try
    for try in 1 2; do
        # shellcheck disable=SC2086 # x and y
        day_icon="$(wait_tray_icon)" && open_menu $day_icon && return 0
        # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
        import -window root "$LOGS/$current.menu-missed.$SECONDS.png" 2>/dev/null
        echo "INFO the menu did not open (try $try, icon at ${day_icon:-no icon})"
        [ "$try" -eq 2 ] || { click_elsewhere; wait_window "#32768" absent 5000; }
    done
    return 1
}

day_event() {  # day_event <second> <name> [<argument>]
    local at="$1" name="$2" position status
    case "$name" in
        display_change) check "$at s: WM_DISPLAYCHANGE is handled" helper send "$CONTROL_CLASS" 0x007E 32 0x03200500 ;;
        work_area) check "$at s: a work-area change is handled" helper send "$CONTROL_CLASS" 0x001A 0x2F 0 ;;
        dpi) check "$at s: WM_DPICHANGED is handled" helper send "$OVERLAY_CLASS" 0x02E0 0x00600060 0 ;;
        taskbar_created)
            check "$at s: \"TaskbarCreated\" is handled" helper send "$CONTROL_CLASS" TaskbarCreated
            check "$at s: one icon after it" poll 10 test "$(tray_icon_count)" = "1"
            ;;
        resume) check "$at s: sleep and resume are handled" day_sleep_and_resume ;;
        menu_cancel)
            if day_open_menu; then
                click_elsewhere
                check "$at s: the menu opened and closed without a command" wait_window "#32768" absent 10000
            else
                fail "$at s: the menu opens"
            fi
            ;;
        hide_show)
            if position="$(wait_tray_icon)"; then
                # shellcheck disable=SC2086
                click_at $position 1
                check "$at s: a click on the icon hides the strip" wait_window "$OVERLAY_CLASS" hidden 10000
                sleep 1.5
                # shellcheck disable=SC2086
                click_at $position 1
                check "$at s: another shows it" wait_window "$OVERLAY_CLASS" visible 10000
            else
                fail "$at s: the icon is there"
            fi
            ;;
        second_start)
            # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
            day_run second >>"$LOGS/$current.stdout"
            status=$?
            check "$at s: a second start hands over and ends with exit code 0 ($status)" test "$status" -eq 0
            check "$at s: one control window remains" test "$(helper count "$CONTROL_CLASS" | tr -d '\r')" = "count=1"
            ;;
        corner)
            if day_open_menu && choose_corner "${DAY_CORNER_ROWS[$3]}"; then
                check "$at s: the strip moves to corner $3" poll 10 day_in_corner "$3"
            else
                fail "$at s: Position > corner $3 is chosen in the menu"
            fi
            ;;
        *) fail "$at s: an event of the plan" "no such event: $name" ;;
    esac
}

# WM_POWERBROADCAST with PBT_APMSUSPEND, then with PBT_APMRESUMEAUTOMATIC.
day_sleep_and_resume() {
    helper send "$CONTROL_CLASS" 0x0218 4 0 && helper send "$CONTROL_CLASS" 0x0218 0x12 0
}

# day_run <role> <arguments>...: the shipped exe with the doubles in that role, waited for.
day_run() {
    local role="$1" extra
    shift
    mapfile -t extra < <(day_env "$role")
    (cd "$BUILD" && timeout --kill-after=5 60 env "${program_env[@]}" "${extra[@]}" wine "$EXE" "$@" 2>>"$LOGS/$current.stderr")
}

# A probe now, with the scenario in force: <adapters> <cpu> <gpu part, "_" for spaces, "-" none>.
day_probe() {
    local at="$1" adapters="$2" cpu="$3" gpu="${4//_/ }" report="$LOGS/day.probe.$1.txt" expected passes
    day_run probe --probe | tr -d '\r' >"$report"
    check "$at s: the probe sees $adapters adapters by their engine counters" \
        test "$(sed -n 2p "$report")" = "GPU $adapters 枚（使用率の読み方 Engines）"
    if [ "$gpu" = "-" ]; then expected="CPU $cpu%  MEM "; else expected="CPU $cpu%  $gpu  MEM "; fi
    passes="$(grep -c -F -e "$expected" "$report")"
    check "$at s: each of its five passes reads \"$expected...\" ($passes)" test "$passes" -eq 5
    [ "$passes" -eq 5 ] || echo "INFO the report: $(tr '\n' ';' <"$report")"
}

day_cells() {  # day_cells <second> <cells...>
    local at="$1"
    shift
    # shellcheck disable=SC2154 # cells_seen: set by cells_become (scenarios/doubles.sh)
    if cells_become "$*" 15; then pass "$at s: the strip shows $*"; else fail "$at s: the strip shows $*" "it shows $cells_seen"; fi
}

now_ds() {  # tenths of a second since the epoch
    echo $(($(date +%s%N) / 100000000))
}

long_day() {
    local minutes="${DAY_MINUTES:-3}" seed="${DAY_SEED:-}" folder="$LOGS/day-plan" plan
    [ -n "$seed" ] || seed=$(((RANDOM << 15) | RANDOM))
    mkdir -p "$folder"
    plan="$folder/plan.txt"
    python3 "$E2E_DIR/lib/day_plan.py" "$seed" "$minutes" "$folder" >"$plan" || {
        fail "the day's plan is made"
        return
    }
    echo "INFO the day: $minutes minutes, seed $seed (./scripts/soak_wine.sh $minutes $seed repeats it); the plan:"
    sed 's/^/INFO   /' "$plan"
    write_scenario <"$folder/scenario.0"
    use_doubles || return
    rm -f "$LOGS"/day.*.log
    local saved_env=("${program_env[@]}")
    mapfile -t -O "${#program_env[@]}" program_env < <(day_env main)
    start_doubles_program || {
        end_doubles
        return
    }
    program_env=("${saved_env[@]}")
    wait_tray_icon >/dev/null || fail "the notification icon is there"
    local start at kind rest due
    start="$(now_ds)"
    while read -r at kind rest; do
        due=$((start + $(awk -v s="$at" 'BEGIN { printf "%d", s * 10 }')))
        while [ "$(now_ds)" -lt "$due" ]; do sleep 0.1; done
        case "$kind" in
            scenario)
                # shellcheck disable=SC2154 # doubles_scenario: set by write_scenario (scenarios/doubles.sh)
                cp "$folder/scenario.${rest%% *}" "$doubles_scenario.new" && mv -f "$doubles_scenario.new" "$doubles_scenario"
                echo "INFO $at s: ${rest#* }"
                ;;
            event)
                # shellcheck disable=SC2086 # the event's name and argument
                day_event "$at" $rest
                ;;
            cells)
                # shellcheck disable=SC2086 # the cells, one word each
                day_cells "$at" $rest
                ;;
            probe)
                # shellcheck disable=SC2086 # adapters, cpu, gpu part
                day_probe "$at" $rest
                ;;
            measure) day_measure "$rest" ;;
        esac
    done <"$plan"
    echo "INFO the day took $((($(now_ds) - start) / 10)) s for a plan of $((minutes * 60)) s"
    day_verdict
    stop_program
    # shellcheck disable=SC2034 # read by check_all_closed (scenarios/doubles.sh)
    doubles_log="$(day_log_path main)"
    check_all_closed "the day's program"
    end_doubles
    echo "INFO the day's seed: $seed"
}
