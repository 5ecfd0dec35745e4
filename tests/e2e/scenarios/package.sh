# shellcheck shell=bash
# The release package and the check kit. Sourced by run.sh.

# ---------------------------------------------------------------------------------------
# The release package that the windows build makes.

test_package() {
    local zip="$BUILD/$PACKAGE" list unpacked="$LOGS/package"
    if [ ! -f "$zip" ] || [ ! -f "$zip.sha256" ]; then
        fail "$PACKAGE and $PACKAGE.sha256 are built" "missing in $BUILD"
        return
    fi
    list="$(cmake -E tar tf "$zip" 2>/dev/null | sort | tr '\n' ' ')"
    check "the zip holds LICENSE, README.md and ondrivel.exe ($list)" test "$list" = "LICENSE README.md ondrivel.exe "
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    check "its checksum file names it and matches" \
        bash -c 'cd "$1" && grep -q -E "^[0-9a-f]{64}  $2\$" "$2.sha256" && sha256sum --check --status "$2.sha256"' _ "$BUILD" "$PACKAGE"
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$zip")
    check "the packed exe is the built one" cmp -s "$unpacked/ondrivel.exe" "$EXE"
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    check "the packed README.md and LICENSE are the sources'" \
        bash -c 'cmp -s "$1/README.md" "$2/README.md" && cmp -s "$1/LICENSE" "$2/LICENSE"' _ "$unpacked" "$SOURCE"
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    check "LICENSE is MIT, KESTRO's" bash -c 'grep -q "^MIT License" "$1" && grep -q -F "Copyright (c) 2026 KESTRO" "$1"' _ "$SOURCE/LICENSE"
}

# The check kit beside it: port_check.exe as built, its text with Windows line ends (the
# source's text otherwise), the same LICENSE, and its checksum.
test_check_kit_package() {
    local zip="$BUILD/$CHECK_KIT" list unpacked="$LOGS/check-kit-package"
    if [ ! -f "$zip" ] || [ ! -f "$zip.sha256" ]; then
        fail "$CHECK_KIT and $CHECK_KIT.sha256 are built" "missing in $BUILD"
        return
    fi
    list="$(cmake -E tar tf "$zip" 2>/dev/null | tr '\n' ' ')"
    check "the kit holds port_check.exe, README.txt and LICENSE, in this order ($list)" \
        test "$list" = "port_check.exe README.txt LICENSE "
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    check "its checksum file names it and matches" \
        bash -c 'cd "$1" && grep -q -E "^[0-9a-f]{64}  $2\$" "$2.sha256" && sha256sum --check --status "$2.sha256"' _ "$BUILD" "$CHECK_KIT"
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$zip")
    check "the packed port_check.exe is the built one" cmp -s "$unpacked/port_check.exe" "$PORT_CHECK"
    check "README.txt is tests/e2e/check_kit.txt with CR LF line ends" \
        cmp -s "$unpacked/README.txt" <(sed 's/$/\r/' "$SOURCE/tests/e2e/check_kit.txt")
    check "LICENSE is the source's" cmp -s "$unpacked/LICENSE" "$SOURCE/LICENSE"
    # What the text tells a user to type, it must be right about.
    check "it says how to run the kit into a file" grep -q -F 'port_check.exe > checks.txt' "$unpacked/README.txt"
    check "and the probe so that the prompt waits for it" grep -q -F 'start /wait ondrivel.exe --probe' "$unpacked/README.txt"
    check "it asks for a video playing while the kit runs" grep -q -F 'Start a video, in a browser or a player, and let it play while the kit runs' "$unpacked/README.txt"
    check "and says what to send" grep -q -F 'Attach checks.txt and the probe' "$unpacked/README.txt"
}
