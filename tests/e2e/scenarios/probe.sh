# shellcheck shell=bash
# --probe. Sourced by run.sh.

# ---------------------------------------------------------------------------------------
# --probe.

# probe_pass <line>: whether a line has the form of a pass, field by field (fields are two
# spaces apart): the values, "CPU <load>" first and "MEM <load> <used>/<total> GB" among them;
# the costs in brackets, one "<name> <µs>" each, with CPU, GPU and MEM in that order among
# them; then the node list, each load or "--", with its cost. A number that could not be read
# is "--". Fields the check does not know (another reading's value or cost) are let be.
probe_pass() {
    local line=$1 values rest costs nodes cost names="" list
    values=${line%%  （*}
    [ "$values" != "$line" ] || return 1
    rest=${line#"$values  "}
    costs=${rest%%  エンジンを 1 つずつ読むと *}
    [ "$costs" != "$rest" ] || return 1
    nodes=${rest#"$costs  エンジンを 1 つずつ読むと "}

    [[ $values =~ ^CPU\ ([0-9]+%|--)(\ \ |$) ]] || return 1
    [[ "$values  " =~ \ \ MEM\ [0-9]+%\ [0-9]+\.[0-9]/[0-9]+\.[0-9]\ GB\ \  ]] || return 1

    [[ $costs == "（"*" µs）" ]] || return 1
    costs="${costs#（}"
    costs="${costs% µs）}・"
    while [ -n "$costs" ]; do
        cost=${costs%%・*}
        costs=${costs#*・}
        [[ $cost =~ ^[A-Z]+\ ([0-9]+|--)$ ]] || return 1
        names+=" ${cost%% *} "
    done
    [[ $names == *" CPU "*" GPU "*" MEM "* ]] || return 1

    [[ $nodes == "["*"]（"*" µs）" ]] || return 1
    cost=${nodes##*（}
    [[ ${cost% µs）} =~ ^([0-9]+|--)$ ]] || return 1
    list=${nodes#[}
    list=${list%%]*}
    [ -z "$list" ] || [[ "$list, " =~ ^(([0-9]+%|--),\ )+$ ]]
}

# probe_passes: how many lines of the standard input have the form of a pass.
probe_passes() {
    local line count=0
    while IFS= read -r line; do
        if probe_pass "$line"; then count=$((count + 1)); fi
    done
    echo "$count"
}

# probe_form: the report's lines with every number as 0, so that the form shows and the values
# do not ("--" for a value that could not be read stays as it is).
probe_form() {
    sed -E 's/[0-9]+/0/g'
}

# readme_probe_example: the lines of the README's --probe example (its text block).
readme_probe_example() {
    awk '/^## `--probe`/ { section = 1; next }
         /^## / { section = 0 }
         section && /^```text$/ { block = 1; next }
         block && /^```$/ { exit }
         block { print }' "$SOURCE/README.md"
}

test_probe() {
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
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
    passes="$(sed -n '5,$p' <<<"$report" | probe_passes)"
    check "five pass lines, and nothing else ($passes of $(($(wc -l <<<"$report") - 4)))" \
        test "$passes" -eq 5 -a "$(wc -l <<<"$report")" -eq 9
    numbers="$(sed -n '6,9p' <<<"$report" | grep -c -E '^CPU [0-9]+%')"
    check "passes 2 to 5 show a processor load ($numbers)" test "$numbers" -eq 4
    echo "INFO probe pass: $(sed -n 9p <<<"$report")"
    # The README shows a report taken under Wine: it must keep the form this one has.
    local example
    example="$(readme_probe_example)"
    check "the README's --probe example has the report's form, line by line" \
        test -n "$example" -a "$(probe_form <<<"$example")" = "$(probe_form <<<"$report")"
    [ "$(probe_form <<<"$example")" = "$(probe_form <<<"$report")" ] ||
        diff <(probe_form <<<"$example") <(probe_form <<<"$report") | sed 's/^/INFO README vs report: /'

    # An output that takes no report: the report is lost, and the exit code says so.
    wine_run 60 "$EXE" --probe >/dev/full
    check "--probe into a full disk (/dev/full) exits with code 1" test $? -eq 1
    # The reader is gone before the first line: every write meets a closed pipe.
    wine_run 60 "$EXE" --probe | (exec 0<&-)
    status=${PIPESTATUS[0]}
    check "--probe into a closed pipe exits with code 1" test "$status" -eq 1
    # Wine turns a closed descriptor into a handle whose writes fail: an output, not none.
    wine_run 60 "$EXE" --probe >&-
    check "--probe with the standard output descriptor closed exits with code 1" test $? -eq 1
    # No standard output at all, as started from a shortcut: nothing to lose, exit code 0.
    wine_run 60 "$HELPER" bare ondrivel.exe --probe
    check "--probe without any standard output exits with code 0" test $? -eq 0

    # Only the exact argument selects the report.
    local argument
    for argument in --PROBE x--probe; do
        start_program "$argument"
        if wait_window "$OVERLAY_CLASS" visible 30000; then
            pass "\"$argument\" starts the normal program"
            helper post "$CONTROL_CLASS" WM_CLOSE >/dev/null
            wait_program 20
            # shellcheck disable=SC2154 # program_status: set by wait_program (lib/harness.sh)
            check "  which closes with exit code 0" test "$program_status" = "0"
        else
            fail "\"$argument\" starts the normal program" "no strip"
        fi
        stop_program
    done
}
