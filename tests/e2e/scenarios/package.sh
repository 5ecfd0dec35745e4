# shellcheck shell=bash
# The release package. Sourced by run.sh.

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
