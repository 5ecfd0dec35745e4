# shellcheck shell=bash
# Japanese. Sourced by run.sh.

# ---------------------------------------------------------------------------------------
# Japanese. Wine takes the user's UI language from the locale of the process; a Japanese
# locale is generated for the run (once per build folder) with glibc's localedef from the
# locales package's sources, and found through LOCPATH, so the machine needs no change.

JAPANESE_LOCALES="$BUILD/e2e-locale"

japanese_locale() {
    [ -d "$JAPANESE_LOCALES/ja_JP.UTF-8" ] && return 0
    command -v localedef >/dev/null 2>&1 && [ -e /usr/share/i18n/locales/ja_JP ] || return 1
    mkdir -p "$JAPANESE_LOCALES"
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    localedef -i ja_JP -f UTF-8 "$JAPANESE_LOCALES/ja_JP.UTF-8" >>"$LOGS/$current.stderr" 2>&1
    [ -d "$JAPANESE_LOCALES/ja_JP.UTF-8" ]
}

# menu_picture <name> <icon x> <icon y>: opens the menu, saves the picture of it as
# $LOGS/<test>.<name>.png, prints its "width height" and closes it again.
menu_picture() {
    local l t r b shot="$LOGS/$current.$1.root.png"
    open_menu "$2" "$3" || return 1
    # The pointer away from the icon, whose tooltip would cover part of the menu.
    xdotool mousemove 640 200 sleep 0.8 >/dev/null 2>&1
    IFS=, read -r l t r b <<<"$(window_info "#32768" rect)"
    import -window root "$shot" 2>/dev/null &&
        convert "$shot" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$LOGS/$current.$1.png" 2>/dev/null
    click_elsewhere
    wait_window "#32768" absent 10000
    [ -n "$b" ] && echo "$((r - l)) $((b - t))"
}

test_japanese() {
    if ! japanese_locale; then
        fail "a Japanese locale for Wine" "localedef or /usr/share/i18n/locales/ja_JP missing (Debian package locales)"
        return
    fi
    local out japanese_env=(LC_ALL=ja_JP.UTF-8 LOCPATH="$JAPANESE_LOCALES")
    program_env=("${japanese_env[@]}")
    out="$(wine_run 60 "$PORT_CHECK" --ui-texts | tr -d '\r')"
    program_env=()
    check "under ja_JP.UTF-8 the UI language is 0x0411" grep -q -x "ui_language=0x00000411" <<<"$out"
    local line
    for line in "language=Japanese" "show=表示する" "position=置く場所" "bottom_right=右下" "bottom_left=左下" \
        "top_right=右上" "top_left=左上" "start_with_windows=Windows の起動時に開く" "exit=終了" \
        'tooltip=KESTRO Ondrivel\nクリックで表示・非表示、右クリックでメニュー'; do
        check "Japanese text: $line" grep -q -x -F "$line" <<<"$out"
    done
    out="$(wine_run 60 "$PORT_CHECK" --ui-texts | tr -d '\r')"
    check "under C.UTF-8: 0x0409 and the English texts" \
        grep -q -x -F "start_with_windows=Start with Windows" <<<"$out"

    # One look at the real menu in each language: the same rows, other texts.
    local english japanese
    start_with_icon || return
    # shellcheck disable=SC2086,SC2154 # icon_position (set by start_with_icon, lib/tray.sh) is "x y", split on purpose
    english="$(menu_picture english $icon_position)"
    stop_program
    program_env=("${japanese_env[@]}")
    start_with_icon
    local started_ok=$?
    # shellcheck disable=SC2034 # read by start_program (lib/harness.sh)
    program_env=()
    [ "$started_ok" -eq 0 ] || return
    # shellcheck disable=SC2086
    japanese="$(menu_picture japanese $icon_position)"
    if [ -z "$english" ] || [ -z "$japanese" ]; then
        fail "the menu opens in both languages" "english '${english}', japanese '${japanese}'"
        return
    fi
    check "the Japanese menu has the English one's height ($japanese, English $english)" \
        test "${japanese#* }" = "${english#* }"
    local differing
    differing="$(compare -metric AE "$LOGS/$current.english.png" "$LOGS/$current.japanese.png" null: 2>&1 || true)"
    check "but other texts: it looks different ($differing pixels differ)" \
        test "${japanese% *}" != "${english% *}" -o "${differing%% *}" != "0"
}
