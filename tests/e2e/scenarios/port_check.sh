# shellcheck shell=bash
# The port checked against the win32 backend, and the command line and standard output through
# it. Sourced by run.sh.

# The port's contract against the win32 backend: every "ok"/"not ok" line of port_check.exe
# counts as a result of its own; an "exception" line (a promise Wine cannot keep, with its
# reason) is shown and fails only when Wine's own answer was not as stated.
test_port_check() {
    local out line status failures=0 summary=""
    out="$(wine_run 120 "$PORT_CHECK" | tr -d '\r')"
    status=$?
    while IFS= read -r line; do
        case "$line" in
            "ok - "*) pass "port_check ${line#ok - }" ;;
            "not ok - "*)
                fail "port_check ${line#not ok - }"
                failures=$((failures + 1))
                ;;
            "exception - "*"Wine's answer not ok"*)
                fail "port_check ${line#exception - }"
                failures=$((failures + 1))
                ;;
            "exception - "*) echo "EXCEPTION port_check ${line#exception - }" ;;
            "# "*) echo "INFO port_check ${line#\# }" ;;
            *" passed, "*" failed, "*" exceptions") summary="$line" ;;
        esac
    done <<<"$out"
    # A crash ends the list early: the closing count and the exit status tell.
    if [ -z "$summary" ]; then
        fail "port_check runs to the end" "no closing count, exit status $status"
    else
        echo "INFO port_check $summary"
        [ "$status" -eq 0 ] || [ "$failures" -gt 0 ] || fail "port_check runs to the end" "exit status $status"
    fi
}

test_port_check_command_line() {
    local out
    out="$(wine_run 30 "$PORT_CHECK" --print-args "two words" 'quote"inside' "日本語" | tr -d '\r')"
    check "command line: argument with a space" grep -q -x -F "arg[2]=two words" <<<"$out"
    check "command line: argument with a quote" grep -q -x -F 'arg[3]=quote"inside' <<<"$out"
    check "command line: UTF-16 argument back as UTF-8" grep -q -x -F "arg[4]=日本語" <<<"$out"
}

test_port_check_standard_output() {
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
