# shellcheck shell=bash
# The settings through the backend on Wine's registry. Sourced by run.sh.

# The settings functions of the program through the backend on Wine's registry, as the
# shell's reg tool sees them.
test_settings() {
    local out path
    check "no settings key: read_corner gives BottomRight" \
        test "$(wine_run 60 "$PORT_CHECK" --read-corner | tr -d '\r')" = "corner=0"
    check "reading it creates no key" reg_absent "$SETTINGS_KEY"
    wine_run 60 reg add "$SETTINGS_KEY" /v Corner /t REG_DWORD /d 2 /f >/dev/null
    check "Corner written by reg as 2 reads as TopRight" \
        test "$(wine_run 60 "$PORT_CHECK" --read-corner | tr -d '\r')" = "corner=2"
    wine_run 60 reg add "$SETTINGS_KEY" /v Corner /t REG_SZ /d 2 /f >/dev/null
    check "Corner written by reg as the text \"2\" reads as BottomRight" \
        test "$(wine_run 60 "$PORT_CHECK" --read-corner | tr -d '\r')" = "corner=0"

    out="$(wine_run 60 "$PORT_CHECK" --autostart on | tr -d '\r')"
    path="$(sed -n 's/^path=//p' <<<"$out")"
    check "switching on reads back as on" grep -q -x "autostart=1" <<<"$out"
    check "the Run value is the exe's quoted path ($(reg_data "$RUN_KEY" "$RUN_VALUE" REG_SZ))" \
        test -n "$path" -a "$(reg_data "$RUN_KEY" "$RUN_VALUE" REG_SZ)" = "\"$path\""
    out="$(wine_run 60 "$PORT_CHECK" --autostart off | tr -d '\r')"
    check "switching off reads back as off" grep -q -x "autostart=0" <<<"$out"
    check "and deletes the Run value" reg_absent "$RUN_KEY" /v "$RUN_VALUE"
}
