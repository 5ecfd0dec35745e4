# shellcheck shell=bash
# What the shipped exe costs as the engine instances grow: for 0, 1,600, 20,000 and 60,000 idle
# instances besides two adapters at work, the exe with both doubles and the idle reference
# (bench/wine/idle_reference.exe, a window with a 1 s timer and nothing else) run side by side,
# and their CPU time over COST_SECONDS (default 60) after a settling time is read from /proc.
# A measurement, not a test: run only when named (long_cost_by_instances), by
# bench/wine/cost_instances.sh. The exe's figure includes the stand-in pdh.dll's own work of
# making the array each second, which on Windows is the system's. Sourced by run.sh.

COST_INSTANCES=(0 1600 20000 60000)

cost_ticks() {  # user + system clock ticks of a Linux process
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

long_cost_by_instances() {
    local seconds="${COST_SECONDS:-60}" reference="$BUILD/idle_reference.exe" hz instances rows=() base
    hz="$(getconf CLK_TCK)"
    if [ ! -f "$reference" ]; then
        fail "the idle reference is built" "no $reference"
        return
    fi
    base="$(two_adapters; two_adapters_at_work)"
    for instances in "${COST_INSTANCES[@]}"; do
        write_scenario < <(echo "$base"; echo "idle $instances")
        use_doubles || return
        rm -f "$LOGS"/day.*.log
        local saved_env=("${program_env[@]}") reference_pid program_linux reference_linux extra
        mapfile -t -O "${#program_env[@]}" program_env < <(day_env main)
        start_doubles_program || {
            end_doubles
            return
        }
        program_env=("${saved_env[@]}")
        mapfile -t extra < <(day_env reference)
        # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
        (cd "$BUILD" && exec env "${program_env[@]}" "${extra[@]}" wine "$reference" >/dev/null 2>>"$LOGS/$current.stderr") &
        reference_pid=$!
        started+=("$reference_pid")
        sleep 8
        program_linux="$(day_linux_pid main ondrivel.exe)"
        reference_linux="$(day_linux_pid reference idle_reference.exe)"
        if [ -z "$program_linux" ] || [ -z "$reference_linux" ]; then
            fail "$instances instances: both processes are found" "program ${program_linux:-none}, reference ${reference_linux:-none}"
        else
            local p0 r0 p1 r1
            p0="$(cost_ticks "$program_linux")"
            r0="$(cost_ticks "$reference_linux")"
            sleep "$seconds"
            p1="$(cost_ticks "$program_linux")"
            r1="$(cost_ticks "$reference_linux")"
            check "$instances instances: the strip shows both adapters throughout" cells_are "L V L V L R A L V D"
            rows+=("$(awk -v n="$instances" -v p=$((p1 - p0)) -v r=$((r1 - r0)) -v hz="$hz" -v s="$seconds" 'BEGIN {
                printf "| %s | %.2f s | %.2f%% | %.2f s | %.2f%% |", n, p / hz, 100 * p / hz / s, r / hz, 100 * r / hz / s }')")
        fi
        kill "$reference_pid" 2>/dev/null
        wait "$reference_pid" 2>/dev/null
        stop_program
        end_doubles
    done
    echo
    echo "over $seconds s each, after 8 s to settle:"
    echo
    echo "| engine instances | ondrivel.exe CPU | of one core | idle reference CPU | of one core |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo
}
