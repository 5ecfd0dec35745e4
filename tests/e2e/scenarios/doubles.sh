# shellcheck shell=bash
# The program's graphics paths under Wine, through the graphics test doubles (tests/e2e/doubles),
# run by the shipped exes: ondrivel.exe and the check kit's port_check.exe. For the time of a
# test the prefix's system folder holds the stand-ins: a gdi32.dll whose exports forward to
# the prefix's own gdi32 (copied beside it as wine_gdi32.dll), but whose four kernel graphics
# entry points forward to kmt_double.dll, loaded with the override gdi32=n,b; and a pdh.dll in
# place of Wine's. Both doubles read the scenario named by ONDRIVEL_DOUBLES_SCENARIO and log
# each call to "<scenario>.log". Each test checks from outside: the probe's report, the strip's
# size and its cells by colour, the icon and its menu, and the doubles' log. Sourced by run.sh.

DOUBLES_DIR="$BUILD/e2e-doubles"
SYSTEM32="$WINEPREFIX/drive_c/windows/system32"
STAND_IN_TOOL="$E2E_DIR/doubles/gdi32_stand_in.py"
# The prefix's own files while the stand-ins are in place: wine-gdi32.dll and wine-pdh.dll.
WINE_FILES="$DOUBLES_DIR/prefix-files"
# The environment that makes a Windows program load the stand-ins.
DOUBLES_OVERRIDES="WINEDLLOVERRIDES=mscoree,mshtml=;gdi32=n,b;pdh=n"

# A file put in place by renaming a copy, so that a program still mapping the old one keeps it.
replace_file() {
    cp "$1" "$2.new" && mv -f "$2.new" "$2"
}

is_wine_builtin() {
    grep -q -a -F "Wine builtin DLL" "$1"
}

# restore_system_files: the prefix's system folder as Wine made it. Wine loads a pdh.dll in the
# system folder with or without an override, so the stand-ins stay there only for the test that
# uses them; one left by an interrupted run goes at the start of the next.
restore_system_files() {
    local name
    for name in gdi32 pdh; do
        [ -f "$SYSTEM32/$name.dll" ] && ! is_wine_builtin "$SYSTEM32/$name.dll" && [ -f "$WINE_FILES/wine-$name.dll" ] &&
            replace_file "$WINE_FILES/wine-$name.dll" "$SYSTEM32/$name.dll"
    done
    rm -f "$SYSTEM32/wine_gdi32.dll" "$SYSTEM32/kmt_double.dll"
    return 0
}
[ -d "$SYSTEM32" ] && restore_system_files

# write_scenario: the scenario from standard input (not a pipe: it sets variables), into $doubles_scenario (the log beside it starts empty).
doubles_scenario=""
doubles_log=""
write_scenario() {
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    doubles_scenario="$LOGS/$current.scenario"
    doubles_log="$doubles_scenario.log"
    cat >"$doubles_scenario"
    rm -f "$doubles_log"
}

# install_stand_ins: the stand-ins and the double in the system folder, the prefix's own gdi32
# and pdh kept aside and gdi32 also copied as wine_gdi32.dll; fails (with a line saying why)
# when the stand-in's forwarders do not match the prefix's gdi32.
install_stand_ins() {
    local name differences
    mkdir -p "$WINE_FILES"
    for name in gdi32 pdh; do
        if is_wine_builtin "$SYSTEM32/$name.dll"; then
            cp "$SYSTEM32/$name.dll" "$WINE_FILES/wine-$name.dll" || return 1
        fi
    done
    if ! differences="$(python3 "$STAND_IN_TOOL" check "$DOUBLES_DIR/gdi32.dll" "$WINE_FILES/wine-gdi32.dll")"; then
        echo "INFO the stand-in gdi32 does not match the prefix's: $(head -n 5 <<<"$differences" | tr '\n' ';')"
        return 1
    fi
    replace_file "$WINE_FILES/wine-gdi32.dll" "$SYSTEM32/wine_gdi32.dll" &&
        replace_file "$DOUBLES_DIR/kmt_double.dll" "$SYSTEM32/kmt_double.dll" &&
        replace_file "$DOUBLES_DIR/gdi32.dll" "$SYSTEM32/gdi32.dll" &&
        replace_file "$DOUBLES_DIR/pdh.dll" "$SYSTEM32/pdh.dll"
}

# use_doubles: the stand-ins in the system folder, and the scenario and the override in the
# environment of every Windows program the test starts.
use_doubles() {
    local missing="" file
    [ -n "$doubles_scenario" ] || missing=" (no scenario written)"
    for file in "$DOUBLES_DIR/gdi32.dll" "$DOUBLES_DIR/kmt_double.dll" "$DOUBLES_DIR/pdh.dll"; do
        [ -f "$file" ] || missing="$missing $file"
    done
    if [ -n "$missing" ]; then
        fail "the graphics test doubles are built" "missing:$missing"
        return 1
    fi
    if ! install_stand_ins; then
        restore_system_files
        fail "the stand-in gdi32.dll and pdh.dll go into the system folder"
        return 1
    fi
    program_env=("ONDRIVEL_DOUBLES_SCENARIO=Z:${doubles_scenario//\//\\}" "$DOUBLES_OVERRIDES")
}

# end_doubles: every program of the test ended, then the system folder as it was.
end_doubles() {
    end_programs
    program_env=()
    restore_system_files
}

# The shipped exe started with the doubles; fails when its strip does not appear.
start_doubles_program() {
    start_program
    wait_window "$OVERLAY_CLASS" visible 30000 || {
        fail "the strip appears" "no strip"
        return 1
    }
}

# probe_with_doubles <exe> <report file>: --probe through a pipe; its exit status, and a line
# saying so when it is not 0.
probe_with_doubles() {
    local status started_at=$SECONDS
    (cd "$BUILD" && timeout --kill-after=5 60 env "${program_env[@]}" wine "$1" --probe 2>>"$LOGS/$current.stderr" |
        tr -d '\r' >"$2"
        exit "${PIPESTATUS[0]}")
    status=$?
    [ "$status" -eq 0 ] || echo "INFO --probe of ${1##*/} ended with $status after $((SECONDS - started_at)) s"
    return "$status"
}

# ---------------------------------------------------------------------------------------
# The strip's cells by colour, and the doubles' log.

# strip_cells <strip.png>: the strip's cells left to right, one letter each: L a label, V a
# white value, A amber, R red, D a grey detail; "-" after it when the cell is a dash ("--")
# rather than digits. A column belongs to the colour most of its exactly coloured pixels
# have (anti-aliased pixels have none of these); neighbouring columns of one colour are one cell.
strip_cells() {
    convert "$1" -depth 8 txt:- 2>/dev/null | awk '
        BEGIN { split("9AA4AE L F5F7FA V FFC266 A FF7A70 R C3C9CF D", pairs, " "); for (i = 1; i < 10; i += 2) class[pairs[i]] = pairs[i + 1] }
        NR == 1 { split($5, size, ","); width = size[1] + 0; next }
        {
            split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0
            c = toupper(substr($3, 2, 6))
            if (!(c in class)) next
            k = class[c]; count[x, k]++
            if (!((x, k) in top) || y < top[x, k]) top[x, k] = y
            if (!((x, k) in bottom) || y > bottom[x, k]) bottom[x, k] = y
        }
        function flush() { if (cell != "") out = out (out == "" ? "" : " ") cell (high - low < 3 ? "-" : "") }
        END {
            cell = ""; out = ""
            for (x = 0; x < width; x++) {
                best = ""; most = 0
                for (k in class) { letter = class[k]; if (count[x, letter] > most) { most = count[x, letter]; best = letter } }
                if (best == "") continue
                if (best != cell) { flush(); cell = best; low = top[x, best]; high = bottom[x, best] }
                if (top[x, best] < low) low = top[x, best]
                if (bottom[x, best] > high) high = bottom[x, best]
            }
            flush()
            print out
        }'
}

# cells_now: the strip's cells on screen now (and the shot kept as <test>.cells.png).
cells_now() {
    local strip
    strip="$(shoot_strip cells)" && strip_cells "$strip"
}

# cells_match <seen> <cells>: whether the strip's cells begin with these, which run from the
# processor's row to the memory row ("L V D"); the cells of other readings, right of memory,
# are let be. The memory value's colour is Wine's machine's, so it matches whatever it is.
cells_match() {
    local glob="${2% L V D} L [VAR] D"
    # shellcheck disable=SC2053 # the glob is meant to match
    [[ "$1 " == $glob" "* ]]
}

# adapter_cells <cells>: the cells left of the memory row (the processor's and the adapters').
adapter_cells() {
    echo "${1% L [VAR] D*}"
}

# cells_become <cells> <seconds>: polls until the strip shows these cells; the last seen in $cells_seen.
cells_seen=""
cells_are() {
    cells_seen="$(cells_now)"
    cells_match "$cells_seen" "$1"
}
cells_become() {
    poll "$2" cells_are "$1"
}
# check_cells <name> <cells> <seconds>: passes when the strip shows these cells within that time.
check_cells() {
    if cells_become "$2" "$3"; then pass "$1 ($2)"; else fail "$1" "the cells are $cells_seen, not $2"; fi
}

strip_size() {
    local l t r b
    IFS=, read -r l t r b <<<"$(window_info "$OVERLAY_CLASS" rect)"
    [ -n "$b" ] && echo "$((r - l)) $((b - t))"
}

# The open adapter handles and PDH queries each double counted when it was unloaded.
left_open() {
    sed -n "s/^[0-9]* $1 unload open=//p" "$doubles_log" | tail -n 1
}

check_all_closed() {
    local handles queries
    handles="$(left_open kmt)"
    queries="$(left_open pdh)"
    check "$1: every adapter handle was closed (${handles:-no unload logged} open at unload)" test "$handles" = "0"
    check "$1: every PDH query was closed (${queries:-no unload logged} open at unload)" test "$queries" = "0"
}

# ticks_before <pattern> <n>: the refresh ticks before the n-th log line matching the pattern
# (each tick reads "% Processor Utility" once), so the tick that line came in.
ticks_before() {
    awk -v pattern="$1" -v n="$2" '
        / pdh formatted counter=utility / { ticks++ }
        $0 ~ pattern && ++seen == n { print ticks + 0; exit }' "$doubles_log"
}

# The icon still works: a left click hides and shows the strip, and the menu's Exit ends the
# program with exit code 0.
check_icon_and_exit() {
    local position
    if ! position="$(wait_tray_icon)"; then
        fail "$1: the notification icon is there" "no icon after 30 s"
        return
    fi
    # shellcheck disable=SC2086
    click_at $position 1
    check "$1: a left click on the icon hides the strip" wait_window "$OVERLAY_CLASS" hidden 10000
    # shellcheck disable=SC2086
    click_at $position 1
    check "$1: another shows it" wait_window "$OVERLAY_CLASS" visible 10000
    # shellcheck disable=SC2086
    if open_menu $position && choose "$MENU_EXIT_Y" && wait_program 20; then
        # shellcheck disable=SC2154 # program_status: set by wait_program (lib/harness.sh)
        check "$1: Exit in the menu ends it with exit code 0" test "$program_status" = "0"
    else
        fail "$1: Exit in the menu ends it"
    fi
}

# ---------------------------------------------------------------------------------------
# The machine of most scenarios: an integrated adapter under 512 MiB and a discrete one of
# 8 GiB with the high half of its LUID set, both with engine counters. The engines give the
# integrated one 12% and the discrete one 97% (two processes on engine 0: 60 + 37, not
# added to the copy engine's 50); the nodes give 7% and 45%, each from its adapter's last node
# (so a node count read wrong shows); the discrete one has 7 GiB
# resident in its two local segments and 2 GiB in its aperture segment.
two_adapters() {
    cat <<'EOF'
adapter igpu luid=0x0:0xD1A5 type=0x21 dedicated=256MiB nodes=3 segments=1 name=Intel(R) UHD Graphics 770
adapter dgpu luid=0x1:0xE3F1 type=0x11 dedicated=8GiB nodes=5 segments=3 name=NVIDIA GeForce RTX 4070 Laptop GPU
EOF
}
two_adapters_at_work() {
    cat <<'EOF'
node igpu 0 busy=3
node igpu 2 busy=7
node dgpu 1 busy=20
node dgpu 4 busy=45
segment igpu 0 aperture=1 size=7.9GiB committed=1GiB resident=0.5GiB
segment dgpu 0 size=7.5GiB committed=7.25GiB resident=6.5GiB
segment dgpu 1 aperture=1 size=15.9GiB committed=3GiB resident=2GiB
segment dgpu 2 size=0.5GiB committed=0.5GiB resident=0.5GiB
engine igpu pid=4242 phys=0 eng=0 type=3D busy=12
engine dgpu pid=4242 phys=0 eng=0 type=3D busy=60
engine dgpu pid=5150 phys=0 eng=0 type=3D busy=37
engine dgpu pid=5150 phys=0 eng=2 type=Copy busy=50
cpu 37.4
EOF
}

# The adapter section of the probe's report for that machine.
TWO_ADAPTERS_REPORT='[0] Intel(R) UHD Graphics 770  → 帯では「UHD 770」
    種類 内蔵（ハイブリッド）  型の bit 0x0021  エンジン 3  区画 1  専用メモリ 0.25 GB  帯にメモリ 出さない
      区画 0: アパーチャー（共有）  大きさ 7.90 GB  載っている 0.50 GB（536870912 バイト）
[1] NVIDIA GeForce RTX 4070 Laptop GPU  → 帯では「RTX 4070」
    種類 外部（ハイブリッド）  型の bit 0x0011  エンジン 5  区画 3  専用メモリ 8.00 GB  帯にメモリ 出す
      区画 0: 専用  大きさ 7.50 GB  載っている 6.50 GB（6979321856 バイト）
      区画 1: アパーチャー（共有）  大きさ 15.90 GB  載っている 2.00 GB（2147483648 バイト）
      区画 2: 専用  大きさ 0.50 GB  載っている 0.50 GB（536870912 バイト）'

# pass_lines <report> <gpu part> <node loads>: the number of pass lines (probe_pass) whose
# processor value is 37% and whose fields between it and memory are exactly these GPU readings
# (an extended expression; measured over the second between passes), and whose node loads,
# read just after them, are each within 2 points of the given ones: they cover only the
# microseconds in between, in which the time of the first node's call varies a little.
pass_lines() {
    local line pattern="^CPU 37%  $2  MEM "
    sed -n '5,$p' "$1" | while IFS= read -r line; do
        if probe_pass "$line" && [[ $line =~ $pattern ]]; then printf '%s\n' "$line"; fi
    done | sed 's/.*読むと \[\([^]]*\)\].*/\1/' | awk -v expected="$3" '
        BEGIN { n = split(expected, want, " ") }
        {
            count = split($0, got, ", ")
            good = count == n
            for (i = 1; good && i <= n; i++) { v = got[i] + 0; good = v >= want[i] - 2 && v <= want[i] + 2 }
            lines += good
        }
        END { print lines + 0 }'
}

# ---------------------------------------------------------------------------------------
# The scenarios.

test_doubles_two_adapters() {
    write_scenario < <(two_adapters; two_adapters_at_work)
    use_doubles || return
    local report="$LOGS/$current.report" status
    probe_with_doubles "$EXE" "$report"
    status=$?
    check "--probe exits with code 0" test "$status" -eq 0
    check "the probe finds both adapters and reads them by their engine counters" \
        test "$(sed -n 2p "$report")" = "GPU 2 枚（使用率の読み方 Engines）"
    check "each adapter with its name, short name, kind, type bits, nodes, segments and memory" \
        test "$(sed -n '3,10p' "$report")" = "$TWO_ADAPTERS_REPORT"
    check "the processor by \"% Processor Utility\"" \
        test "$(sed -n 11p "$report")" = "CPU の読み方 Utility（Utility＝タスクマネージャーと同じ、Time＝動いている時間の割合）"
    local passes
    passes="$(pass_lines "$report" 'UHD 770 12%  RTX 4070 97% 7\.0/8\.0 GB' '7 45')"
    check "each of the five passes: engines 12% and 97%, 7.0 of 8.0 GB in use, nodes about 7% and 45% ($passes)" test "$passes" -eq 5
    [ "$passes" -eq 5 ] || echo "INFO the report: $(tr '\n' ';' <"$report")"
    check_all_closed "the probe"

    rm -f "$doubles_log"
    start_doubles_program || {
        end_doubles
        return
    }
    local early size
    early="$(cells_now)"
    # CPU 37% white; UHD 770 12% white; RTX 4070 97% red with 7.0/8.0 GB amber (87.5%); MEM.
    check_cells "the strip shows both adapters, the discrete one with its memory in use" "L V L V L R A L V D" 15
    if cells_match "$early" "L V- L V- L V- D- L V D"; then
        pass "before the first tick the processor's and both adapters' cells show \"--\""
    else
        echo "INFO the first look came after the first tick (cells: $early)"
    fi
    size="$(strip_size)"
    check "the strip is 23 px high with both adapters ($size)" test "${size#* }" = "23"
    check_icon_and_exit "with two adapters"
    check_all_closed "the strip"
    end_doubles
}

test_doubles_nodes() {
    write_scenario < <(two_adapters; two_adapters_at_work; echo "no_engine_counter")
    use_doubles || return
    local report="$LOGS/$current.report" passes
    probe_with_doubles "$EXE" "$report"
    check "without engine counters the probe reads by nodes" test "$(sed -n 2p "$report")" = "GPU 2 枚（使用率の読み方 Nodes）"
    passes="$(pass_lines "$report" 'UHD 770 7%  RTX 4070 45% 7\.0/8\.0 GB' '7 45')"
    check "each of the five passes shows the node loads 7% and 45%, and about the same just after ($passes)" test "$passes" -eq 5
    [ "$passes" -eq 5 ] || echo "INFO the report: $(tr '\n' ';' <"$report")"
    check "the engine counter was asked for and refused" grep -q "path=\\\\GPU Engine(\\*)\\\\Running Time -> 0xC0000BB8" "$doubles_log"
    check_all_closed "the probe"

    rm -f "$doubles_log"
    if start_doubles_program; then
        check_cells "the strip shows the node loads, 7% and 45%, both white" "L V L V L V A L V D" 15
        stop_program
    fi
    check_all_closed "the strip"
    end_doubles
}

test_doubles_growing_instances() {
    # 300 more instances at every collection, so every collection finds the buffer too small,
    # answered each documented way in turn.
    write_scenario < <(two_adapters; two_adapters_at_work; echo "grow 300"; echo "too_small cycle")
    use_doubles || return
    local report="$LOGS/$current.report" passes kind
    probe_with_doubles "$EXE" "$report"
    check "the probe starts with the engine counters" test "$(sed -n 2p "$report")" = "GPU 2 枚（使用率の読み方 Engines）"
    # Within a point: the program takes its time after reading and sorting thousands of
    # instances, which takes a little longer at each collection.
    passes="$(pass_lines "$report" 'UHD 770 1[123]%  RTX 4070 9[678]% 7\.0/8\.0 GB' '7 45')"
    check "every pass still reads the engines: about 12% and 97% ($passes of 5)" test "$passes" -eq 5
    [ "$passes" -eq 5 ] || echo "INFO the report: $(tr '\n' ';' <"$report")"
    for kind in needed unreliable invalid_argument; do
        check "a too-small buffer was answered \"$kind\" ($(grep -c "too_small=$kind" "$doubles_log") times)" \
            grep -q "too_small=$kind" "$doubles_log"
    done
    local collections answered instances
    collections="$(grep -c "counter=engine collection=.* -> 0x00000000" "$doubles_log")"
    answered="$(grep -c "raw_array counter=engine given=[0-9]* needed=[0-9]* -> 0x00000000" "$doubles_log")"
    instances="$(grep "counter=engine collection=" "$doubles_log" | tail -n 1 | sed -n 's/.*instances=\([0-9]*\).*/\1/p')"
    check "every one of the $collections collections got its array (${answered} times), the last with $instances instances" \
        test "$answered" -eq "$collections" -a "${instances:-0}" -ge 1800
    check "the engine counter was opened once: no reopen" test "$(grep -c "path=\\\\GPU Engine" "$doubles_log")" -eq 1
    check_all_closed "the probe"
    end_doubles
}

test_doubles_late_driver() {
    # The driver is still starting at the first discovery: neither adapter answers its
    # statistics. The retry comes 5 ticks later.
    write_scenario < <(two_adapters; two_adapters_at_work; echo "fail stats_adapter count=2")
    use_doubles || return
    start_doubles_program || {
        end_doubles
        return
    }
    local before after
    check_cells "at first the strip has no adapter cells" "L V L V D" 5
    before="$(strip_size)"
    check_cells "the adapters appear once the driver answers" "L V L V L R A L V D" 20
    after="$(strip_size)"
    check "the strip grows for them (${before% *} px, then ${after% *} px) and stays 23 px high" \
        test "${after% *}" -gt "${before% *}" -a "${after#* }" = "23"
    local tick
    tick="$(ticks_before "kmt enum_count" 2)"
    check "the second discovery came with the fifth tick (tick ${tick:-none})" test "${tick:-0}" -eq 5
    check "two discoveries in all" test "$(grep -c "kmt enum_count" "$doubles_log")" -eq 2
    check_icon_and_exit "after a late driver"
    check_all_closed "the strip"
    end_doubles
}

test_doubles_luid_change() {
    # The display configuration changes: both adapters come back with new LUIDs, the discrete
    # one first. Engine instances of the old and the new LUIDs are all there.
    write_scenario <<'EOF'
adapter igpu luid=0x0:0xD1A5 type=0x21 dedicated=256MiB nodes=3 segments=1 until=1 name=Intel(R) UHD Graphics 770
adapter dgpu luid=0x1:0xE3F1 type=0x11 dedicated=8GiB nodes=5 segments=3 until=1 name=NVIDIA GeForce RTX 4070 Laptop GPU
adapter dgpu luid=0x1:0xF00D type=0x11 dedicated=8GiB nodes=5 segments=3 from=2 name=NVIDIA GeForce RTX 4070 Laptop GPU
adapter igpu luid=0x0:0xD2B7 type=0x21 dedicated=256MiB nodes=3 segments=1 from=2 name=Intel(R) UHD Graphics 770
EOF
    two_adapters_at_work >>"$doubles_scenario"
    use_doubles || return
    if ! start_doubles_program || ! cells_become "L V L V L R A L V D" 15; then
        fail "the strip shows both adapters first" "cells: $cells_seen"
        end_doubles
        return
    fi
    pass "the strip shows both adapters, the integrated one first"
    check "WM_DISPLAYCHANGE is handled" helper send "$CONTROL_CLASS" 0x007E 32 0x03200500
    # Every look until the new order is on screen: the discrete adapter's reading is always
    # red with its memory beside it, the integrated one's always white.
    local seen="" cells look wrong=""
    for look in $(seq 20); do
        cells="$(cells_now)"
        seen="$seen$look: $cells; "
        case " $(adapter_cells "$cells") " in
            *" L R L"* | *" L V A"* | *" L V D L"*) wrong="$cells" ;;
        esac
        cells_match "$cells" "L V L R A L V L V D" && break
        sleep 0.3
    done
    check "the adapters are found again and the strip is laid out again, the discrete one first (cells: $cells)" \
        cells_match "$cells" "L V L R A L V L V D"
    check "no reading showed under the other adapter's name (${wrong:-none})" test -z "$wrong"
    echo "INFO the strip after WM_DISPLAYCHANGE: $seen"
    local old
    old="$(awk '/kmt enum_count discovery=2/ { after = 1 } after && /kmt stats .*luid=0x(0:0xD1A5|1:0xE3F1) /' "$doubles_log" | wc -l)"
    check "no statistics query for the old LUIDs after the second discovery ($old)" test "$old" -eq 0
    check_icon_and_exit "after the display change"
    check_all_closed "the strip"
    end_doubles
}

test_doubles_failing_statistics() {
    # From the fourth tick on, the discrete adapter's segment queries fail for good; the counting
    # call answers the maximum it supports, as documented, for each of the discoveries.
    write_scenario < <(two_adapters; two_adapters_at_work; echo "fail stats_segment from=10"; echo "counting_max 16")
    use_doubles || return
    start_doubles_program || {
        end_doubles
        return
    }
    local deadline=$((SECONDS + 30))
    while [ "$(grep -c "kmt enum_count" "$doubles_log")" -lt 3 ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.5; done
    local first second third
    first="$(ticks_before "kmt stats segment .* -> 0xC0000001" 1)"
    second="$(ticks_before "kmt enum_count" 2)"
    third="$(ticks_before "kmt enum_count" 3)"
    check "the adapters are found again on the fifth failing tick (failures from tick ${first:-none}, discovery in tick ${second:-none})" \
        test -n "$first" -a "${second:-0}" -eq $((first + 4))
    check "and again five ticks later (tick ${third:-none})" test "${third:-0}" -eq $((second + 5))
    check_cells "the strip keeps the adapters and their last readings" "L V L V L R A L V D" 5
    check_icon_and_exit "with failing statistics"
    check_all_closed "the strip"
    end_doubles
}

test_doubles_port_check() {
    local counting out line summary ran names kit
    if ! kit="$(kit_exe)"; then
        fail "the check kit's port_check.exe" "no $CHECK_KIT in $BUILD"
        return
    fi
    # The counting call answers the number present, then the maximum supported; an array too
    # short (the contract's own short array) leaves NumAdapters as it came, then says how many.
    for counting in "" "counting_max 16" "short_array_count needed"; do
        write_scenario < <(two_adapters; two_adapters_at_work; echo "$counting")
        use_doubles || return
        mapfile -t names < <(wine_run 30 "$kit" --list | tr -d '\r' | grep -E '^(kmt|pdh)_')
        out="$(wine_run 120 "$kit" --doubles "${names[@]}" | tr -d '\r')"
        ran=0
        summary=""
        while IFS= read -r line; do
            case "$line" in
                "ok - kmt_"* | "ok - pdh_"*)
                    pass "port_check ${counting:-counting the adapters present}: ${line#ok - }"
                    ran=$((ran + 1))
                    ;;
                "not ok - kmt_"* | "not ok - pdh_"* | "exception - kmt_"* | "exception - pdh_"*)
                    fail "port_check ${counting:-counting the adapters present}: ${line#* - }"
                    ;;
                "# kmt_"* | "# pdh_"*) echo "INFO port_check ${line#\# }" ;;
                *" passed, "*" failed, "*" exceptions"*) summary="$line" ;;
            esac
        done <<<"$out"
        check "port_check ${counting:-counting the adapters present}: all ${#names[@]} kmt and PDH checks ran as on Windows ($ran; $summary)" \
            test "${#names[@]}" -ge 8 -a "$ran" -eq "${#names[@]}"
        check_all_closed "port_check ${counting:-counting the adapters present}"
        end_doubles
    done
}

# ---------------------------------------------------------------------------------------
# The kit's comparison of the two GPU methods, run by the check kit's exe from its zip. Both
# adapters busy, each engine's running time summed over the processes that use it: the
# integrated one 20% by its engines and its node 0, the discrete one 45% by two processes on
# its video engine (30 + 15) and by its node 4. Besides them, a software renderer and a dock's
# indirect display without nodes, both left out by the program.
#   kit_gpu_machine <integrated node %> <discrete node %> <integrated engine %> <discrete engines' %...>
kit_gpu_machine() {
    two_adapters
    cat <<EOF_MACHINE
adapter basic luid=0x0:0xB0B0 type=0x5 dedicated=0 nodes=1 segments=0 name=Microsoft Basic Render Driver
adapter dock luid=0x0:0xD0C0 type=0x42 dedicated=0 nodes=0 segments=0 name=Dock Display
node igpu 0 busy=$1
node dgpu 4 busy=$2
segment igpu 0 aperture=1 size=7.9GiB committed=1GiB resident=0.5GiB
segment dgpu 0 size=7.5GiB committed=7.25GiB resident=6.5GiB
segment dgpu 1 aperture=1 size=15.9GiB committed=3GiB resident=2GiB
segment dgpu 2 size=0.5GiB committed=0.5GiB resident=0.5GiB
engine igpu pid=4242 phys=0 eng=0 type=3D busy=$3
engine dgpu pid=4242 phys=0 eng=4 type=VideoDecode busy=$4
engine dgpu pid=5150 phys=0 eng=4 type=VideoDecode busy=$5
EOF_MACHINE
}

# kit_gpu_run <machine...>: the kit's header and its adapter and GPU method checks on that
# machine, into $kit_out (and <test>.<n>.out).
kit_out=""
kit_runs=0
kit_gpu_run() {
    local kit
    kit_out=""
    if ! kit="$(kit_exe)"; then
        fail "the check kit's port_check.exe" "no $CHECK_KIT in $BUILD"
        return 1
    fi
    write_scenario < <(kit_gpu_machine "$@")
    use_doubles || return 1
    kit_out="$(wine_run 120 "$kit" --doubles kmt_adapter_statistics gpu_node_time_unit gpu_method_costs | tr -d '\r')"
    kit_runs=$((kit_runs + 1))
    echo "$kit_out" >"$LOGS/$current.$kit_runs.out"
    check_all_closed "port_check"
    end_doubles
}

# kit_line <pattern>: the kit's output has a line matching this extended expression whole.
kit_line() {
    grep -q -x -E "$1" <<<"$kit_out"
}

test_doubles_kit_gpu_methods() {
    local integrated='"Intel\(R\) UHD Graphics 770"' discrete='"NVIDIA GeForce RTX 4070 Laptop GPU"'
    local costs='10 reads of 1 s; engines -- µs \(no thread cycle count\) \(wall [0-9]+ median, [0-9]+ max µs\) over 3 median, 3 max instances; nodes -- µs \(no thread cycle count\) \(wall [0-9]+ median, [0-9]+ max µs\)'
    kit_gpu_run 20 45 20 30 15 || return
    check "the kit's header counts the engine instances" kit_line '# engine instances: 3 \("GPU Engine" instances, as the engine sampler read them\)'
    check "the adapters the program keeps answer their statistics" kit_line 'ok - kmt_adapter_statistics'
    check "the software renderer is named as left out, and why" \
        kit_line '# kmt_adapter_statistics: "Microsoft Basic Render Driver" 0x00000000:0x0000B0B0: left out by the program: a software renderer \(SoftwareDevice\), type 0x00000005'
    check "and so is the dock's display" \
        kit_line "# kmt_adapter_statistics: \"Dock Display\" 0x00000000:0x0000D0C0: left out by the program: an indirect display .*, type 0x00000042"
    check "nodes and engines agree: both adapters read alike, with the figures on the ok line" \
        kit_line "ok - gpu_node_time_unit: over 3 s, $integrated nodes (19\.[5-9]|20\.[0-4])%, engines (19\.[5-9]|20\.[0-4])% \(the (engine|node) method reads 1\.0[0-9] times the (node|engine) method\); $discrete nodes (44\.[5-9]|45\.[0-4])%, engines (44\.[5-9]|45\.[0-4])% \(the (engine|node) method reads 1\.0[0-9] times the (node|engine) method\); busy from 5\.0%, agreeing within 2 points or 25%"
    check "each method's cost over ten reads, and the loads under a point apart" \
        kit_line "ok - gpu_method_costs: $costs; $integrated 0\.[0-9] median, [01]\.[0-9] max points apart; $discrete 0\.[0-9] median, [01]\.[0-9] max points apart"

    # The node times ten times smaller than they are: the unit check fails and names the factor.
    kit_gpu_run 2 4.5 20 30 15 || return
    check "nodes ten times smaller: the unit check fails with the factor" \
        kit_line "not ok - gpu_node_time_unit: $integrated: over 3 s the node method read [0-9.]+% and the engine method [0-9.]+%: the engine method reads (9\.[6-9]|10\.[0-4])[0-9] times the node method"
    check "with both adapters' figures in a note" \
        kit_line "# gpu_node_time_unit: over 3 s, $integrated .*; $discrete nodes 4\.[0-9]%, engines 4[45]\.[0-9]% \(the engine method reads (9\.[6-9]|10\.[0-4])[0-9] times the node method\); busy from .*"
    check "the cost check still passes, the loads about 18 and 40 points apart" \
        kit_line "ok - gpu_method_costs: $costs; $integrated 1[78]\.[0-9] median, 1[78]\.[0-9] max points apart; $discrete (39|40|41)\.[0-9] median, (39|40|41)\.[0-9] max points apart"

    # Nothing playing: the unit check asks for a video.
    kit_gpu_run 1 2 1 1 1 || return
    check "an idle machine: the unit check is not run and asks for a video or a game" \
        kit_line 'not run - gpu_node_time_unit: every adapter was idle over 3 s \(both methods under 5\.0%\): play a video or a game while the kit runs'
    check "and the cost check still measures" kit_line "ok - gpu_method_costs: $costs; .*"
}
