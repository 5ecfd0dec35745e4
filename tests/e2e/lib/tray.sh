# shellcheck shell=bash
# The notification icon and its menu by mouse: finding the icon, clicking, opening the menu and
# choosing its rows. Sourced by run.sh.

# ---------------------------------------------------------------------------------------
# The notification icon and its menu.

# The notification icon's position on screen: the bounding box of the green bar's colour in
# the taskbar strip at the bottom of the screen. Prints "x y" of its centre.
locate_tray_icon() {
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    local shot="$LOGS/$current.tray.png" box w h x y
    import -window root "$shot" 2>/dev/null || return 1
    local mask="$LOGS/$current.tray-mask.png"
    convert "$shot" -crop 1280x40+0+760 +repage -fill black +opaque '#81C784' -fill white -opaque '#81C784' "$mask" 2>/dev/null
    [ "$(convert "$mask" -format '%[fx:maxima.r > 0]' info:- 2>/dev/null)" = "1" ] || return 1
    box="$(convert "$mask" -trim -format '%w %h %X %Y' info:- 2>/dev/null)"
    read -r w h x y <<<"$box"
    [ -n "$y" ] && [ "$w" -lt 40 ] || return 1
    echo "$((x + w / 2 - 2)) $((760 + y + h / 2))"
}

# The icon appears some time after the strip; on a loaded machine that can take seconds.
wait_tray_icon() {
    local deadline=$((SECONDS + 30))
    until locate_tray_icon; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.5
    done
}

# How many of the program's icons the taskbar shows: runs of columns holding the green bar.
tray_icon_count() {
    import -window root "$LOGS/$current.count.png" 2>/dev/null || return 1
    convert "$LOGS/$current.count.png" -crop 1280x40+0+760 +repage -fill black +opaque '#81C784' \
        -fill white -opaque '#81C784' -scale '1280x1!' -depth 8 txt:- 2>/dev/null | awk '
        NR > 1 { on = substr($3, 2, 6) != "000000"; if (on && !was) runs++; was = on }
        END { print runs + 0 }'
}

tray_icon_gone() {
    for _ in $(seq 20); do
        locate_tray_icon >/dev/null || return 0
        sleep 0.5
    done
    return 1
}

click_at() {
    xdotool mousemove "$1" "$2" sleep 0.2 click "$3" >/dev/null 2>&1
}

# Starts the program and waits for its strip and its icon, whose position it leaves in
# icon_position ("x y").
icon_position=""
start_with_icon() {
    icon_position=""
    start_program "$@"
    if ! wait_window "$OVERLAY_CLASS" visible 30000; then
        fail "strip shown at start" "no strip"
        return 1
    fi
    # shellcheck disable=SC2034 # read by the scenarios: where the icon is
    if ! icon_position="$(wait_tray_icon)"; then
        fail "notification icon on the taskbar" "the bars are not in the notification area after 30 s"
        return 1
    fi
}

# The icon's menu, by mouse: key events do not reliably reach a popup menu in the virtual
# desktop. Under Wine's default menu font the rows are 16 px high inside a 3 px border, and a
# separator is 9 px: title, separator, Show, Position, Start with Windows, separator, Exit
# make 104 px, and the middles of the rows lie this far below the menu's top.
MENU_HEIGHT=104
MENU_POSITION_Y=52
# shellcheck disable=SC2034 # read by the scenarios
MENU_AUTOSTART_Y=68
# shellcheck disable=SC2034 # read by the scenarios
MENU_EXIT_Y=93
# The Position submenu: Bottom right, Bottom left, Top right, Top left.
# shellcheck disable=SC2034 # read by the scenarios
SUBMENU_TOP_LEFT_Y=59

open_menu() {
    # shellcheck disable=SC2086
    click_at $1 $2 3
    wait_window "#32768" visible 10000
}

# menu_rects: "l,t,r,b" of every open menu, topmost first.
menu_rects() {
    helper rects "#32768" | tr -d '\r' | sed -n 's/^rect=//p'
}

# choose <y>: clicks the middle of the row <y> px below the top of the only open menu.
choose() {
    local l t r b
    IFS=, read -r l t r b <<<"$(menu_rects | head -n 1)"
    [ -n "$b" ] || return 1
    [ $((b - t)) -eq "$MENU_HEIGHT" ] || echo "INFO the menu is $((b - t)) px high, not $MENU_HEIGHT: rows may be missed"
    click_at $(((l + r) / 2)) $((t + $1)) 1
}

two_menus() {
    [ "$(menu_rects | wc -l)" -ge 2 ]
}

# choose_corner <y>: opens Position and clicks the row <y> px below the submenu's top.
choose_corner() {
    local main l t r b
    main="$(menu_rects | head -n 1)"
    choose "$MENU_POSITION_Y" && poll 10 two_menus || return 1
    IFS=, read -r l t r b <<<"$(menu_rects | grep -v -x -F "$main" | head -n 1)"
    [ -n "$b" ] || return 1
    click_at $(((l + r) / 2)) $((t + $1)) 1
}

# Clicking where no menu is closes it without a command.
click_elsewhere() {
    click_at 400 300 1
}
