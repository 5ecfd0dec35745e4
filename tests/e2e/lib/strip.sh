# shellcheck shell=bash
# Reading the strip off the screen: its screenshot, its words and the processor value. Sourced
# by run.sh.

# ---------------------------------------------------------------------------------------
# The strip on screen. Without a compositor a layered window shows its premultiplied
# colours over black: the background (14, 17, 22) at mask 236, full-coverage label text
# (154, 164, 174), and the desktop itself where the pixels are fully transparent.

BACKGROUND="0E1116"
LABEL_COLOR="9AA4AE"

# shoot_strip <name>: a screenshot of the screen ($LOGS/<test>.<name>.root.png) and the
# strip cut out of it ($LOGS/<test>.<name>.png), whose path is printed.
shoot_strip() {
    # shellcheck disable=SC2154 # current: the running test's name, set by run.sh
    local l t r b root="$LOGS/$current.$1.root.png" strip="$LOGS/$current.$1.png"
    IFS=, read -r l t r b <<<"$(window_info "$OVERLAY_CLASS" rect)"
    [ -n "$b" ] && import -window root "$root" 2>/dev/null &&
        convert "$root" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$strip" 2>/dev/null &&
        echo "$strip"
}

# strip_words <strip.png>: the runs of columns holding text (any colour but the background),
# split where four or more columns hold none, left to right, one a line:
# "<left> <right> <top row> <bottom row> <1 if a pixel has the label colour>".
# The outer five columns, where the rounded corners are, are left out.
strip_words() {
    convert "$1" -depth 8 txt:- 2>/dev/null | awk -v background="$BACKGROUND" -v label="$LABEL_COLOR" '
        NR == 1 { split($5, size, ","); width = size[1] + 0; next }
        {
            split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0
            color = toupper(substr($3, 2, 6))
            if (x < 5 || x >= width - 5 || color == background) next
            if (!(x in top) || y < top[x]) top[x] = y
            if (!(x in bottom) || y > bottom[x]) bottom[x] = y
            if (color == label) labelled[x] = 1
        }
        END {
            gap = 99; n = 0
            for (x = 5; x < width - 5; x++) {
                if (!(x in top)) { gap++; continue }
                if (gap >= 4) { n++; left[n] = x; t[n] = top[x]; b[n] = bottom[x]; l[n] = 0 }
                right[n] = x; gap = 0
                if (top[x] < t[n]) t[n] = top[x]
                if (bottom[x] > b[n]) b[n] = bottom[x]
                if (x in labelled) l[n] = 1
            }
            for (i = 1; i <= n; i++) print left[i], right[i], t[i], b[i], l[i]
        }'
}

# The processor value is the strip's second word: "--" is a dash a pixel or two high, a
# number as high as the digits. Prints "dashes", "number" or nothing.
cpu_value_shape() {
    local height
    height="$(strip_words "$1" | sed -n 2p | awk '{ print $4 - $3 + 1 }')"
    [ -n "$height" ] || return 1
    if [ "$height" -le 3 ]; then echo dashes; elif [ "$height" -ge 6 ]; then echo number; fi
}

strip_shows_number() {
    local strip
    strip="$(shoot_strip number)" && [ "$(cpu_value_shape "$strip")" = "number" ]
}
