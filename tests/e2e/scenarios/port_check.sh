# shellcheck shell=bash
# The port checked against the win32 backend by the check kit's exe, and the command line and
# standard output through it. Sourced by run.sh.

KIT_SCRATCH_KEY='HKCU\Software\KESTRO\OndrivelPortCheck'

# kit_exe: the check kit's port_check.exe, unpacked from the kit's zip (once a run) into the
# logs, as a user unpacks it; its path.
kit_exe() {
    local folder="$LOGS/check-kit"
    if [ ! -f "$folder/port_check.exe" ]; then
        [ -f "$BUILD/$CHECK_KIT" ] || return 1
        mkdir -p "$folder"
        (cd "$folder" && cmake -E tar xf "$BUILD/$CHECK_KIT") || return 1
    fi
    echo "$folder/port_check.exe"
}

# The port's contract against the win32 backend, as the kit runs it: its header names the
# system and the adapters; every "ok"/"not ok" line counts as a result of its own; an
# "exception" line (a promise Wine cannot keep, with its reason) is shown and fails only when
# Wine's own answer was not as stated. Under Wine every check runs or is such an exception,
# so a "not run" line fails. Its scratch key is gone afterwards.
test_port_check() {
    local exe out line status failures=0 summary=""
    if ! exe="$(kit_exe)"; then
        fail "the check kit's port_check.exe" "no $CHECK_KIT in $BUILD"
        return
    fi
    out="$(wine_run 120 "$exe" | tr -d '\r')"
    status=$?
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    echo "$out" >"$LOGS/$current.out"
    while IFS= read -r line; do
        case "$line" in
            "ok - "*) pass "port_check ${line#ok - }" ;;
            "not ok - "*)
                fail "port_check ${line#not ok - }"
                failures=$((failures + 1))
                ;;
            "not run - "*)
                fail "port_check ${line#not run - }" "a check that does not run under Wine must be named as an exception"
                failures=$((failures + 1))
                ;;
            "exception - "*"Wine's answer not ok"*)
                fail "port_check ${line#exception - }"
                failures=$((failures + 1))
                ;;
            "exception - "*) echo "EXCEPTION port_check ${line#exception - }" ;;
            "# "*) echo "INFO port_check ${line#\# }" ;;
            *" passed, "*" failed, "*" exceptions, "*" not run") summary="$line" ;;
        esac
    done <<<"$out"
    # A crash ends the list early: the closing count and the exit status tell.
    if [ -z "$summary" ]; then
        fail "port_check runs to the end" "no closing count, exit status $status"
    else
        echo "INFO port_check $summary"
        [ "$status" -eq 0 ] || [ "$failures" -gt 0 ] || fail "port_check runs to the end" "exit status $status"
    fi
    local commit
    commit="$(git -C "$SOURCE" rev-parse --verify HEAD 2>/dev/null || echo unknown)"
    check "its first line names the kit's version and the commit it was built from ($commit)" \
        test "$(head -n 1 <<<"$out")" = "# $TITLE 0.1.0 check kit, commit $commit: port_check.exe, the program's promises checked against this system"
    check "its header names the Windows version and build" grep -q -x -E '# windows: [0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?( \(.*\))?' <<<"$out"
    check "and Wine's" grep -q -x -E '# wine: [0-9].*' <<<"$out"
    check "and the adapters it saw (none under Wine)" \
        grep -q -x -F "# adapters: D3DKMTEnumAdapters2 failed with 0xC000007A; the program keeps 0 (discovery incomplete: the enumeration failed or listed none, or an adapter's statistics failed or had no node)" <<<"$out"
    check "and the engine counter instances (none under Wine)" \
        grep -q -x -F '# engine instances: none to read: the "GPU Engine" counter could not be opened or collected' <<<"$out"
    check "its scratch key is gone afterwards" reg_absent "$KIT_SCRATCH_KEY"
    # The standard_output check writes this line through write_standard_output (the contract's
    # STANDARD_OUTPUT_LINE), between the lines the runner prints itself.
    check "the line the standard_output check wrote arrived whole" \
        grep -q -x -F "# standard_output: this line came through write_standard_output, as UTF-8: 診断 ✓" <<<"$out"
}

# A user who never ran the program has no HKCU\Software\KESTRO: the registry checks make it
# for their scratch key and take both away again.
test_port_check_leaves_no_key() {
    local exe
    exe="$(kit_exe)" || { fail "the check kit's port_check.exe" "no $CHECK_KIT in $BUILD"; return; }
    wine_run 60 reg delete 'HKCU\Software\KESTRO' /f >/dev/null 2>&1
    local out
    out="$(wine_run 60 "$exe" registry_dword registry_string registry_case | tr -d '\r')"
    check "the registry checks pass ($(tail -n 1 <<<"$out"))" test "$(tail -n 1 <<<"$out")" = "3 passed, 0 failed, 0 exceptions, 0 not run"
    check "no scratch key is left" reg_absent "$KIT_SCRATCH_KEY"
    check "nor the HKCU\Software\KESTRO they made for it" reg_absent 'HKCU\Software\KESTRO'
}


test_port_check_command_line() {
    local out
    out="$(wine_run 30 "$PORT_CHECK" --print-args "two words" 'quote"inside' "日本語" | tr -d '\r')"
    check "command line: argument with a space" grep -q -x -F "arg[2]=two words" <<<"$out"
    check "command line: argument with a quote" grep -q -x -F 'arg[3]=quote"inside' <<<"$out"
    check "command line: UTF-16 argument back as UTF-8" grep -q -x -F "arg[4]=日本語" <<<"$out"
}

test_port_check_standard_output() {
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    local expected=$'KESTRO Ondrivel 診断 ✓\n' file="$LOGS/$current.file"
    wine_run 30 "$PORT_CHECK" --write-stdout >"$file"
    check "standard output to a file, as UTF-8" test "$(cat "$file"; echo x)" = "${expected}x"
    check "standard output to a pipe" test "$(wine_run 30 "$PORT_CHECK" --write-stdout | cat; echo x)" = "${expected}x"
    wine_run 30 "$PORT_CHECK" --write-stdout >&-
    check "closed standard output reports failure without crashing" test $? -eq 3
    wine_run 30 "$PORT_CHECK" --write-stdout >/dev/full
    check "a full disk reports failure" test $? -eq 3
    wine_run 30 "$HELPER" bare port_check.exe --write-stdout
    check "no standard output at all is told apart from a failing one" test $? -eq 4
}
