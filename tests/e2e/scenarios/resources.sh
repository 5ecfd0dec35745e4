# shellcheck shell=bash
# Resources and imports of the exe. Sourced by run.sh.

test_imports_and_size() {
    local dlls unexpected size
    dlls="$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u | tr '\n' ' ')"
    # Only DLLs that Windows always loads from its own folder: any other, and the DLLs it
    # depends on, could be looked for beside the exe before the program runs.
    unexpected="$(echo "$dlls" | tr ' ' '\n' | grep -v -x -E 'kernel32\.dll|user32\.dll|gdi32\.dll|advapi32\.dll|msvcrt\.dll|' || true)"
    if [ -z "$unexpected" ]; then pass "imports only DLLs Windows loads from its own folder ($dlls)"; else fail "imports only DLLs Windows loads from its own folder" "$unexpected"; fi
    # The system folder made the only place for later loads (under Wine the planted DLLs
    # cannot tell: Wine's own DLLs load their builtin dependencies by name).
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    check "it calls SetDefaultDllDirectories" \
        bash -c 'x86_64-w64-mingw32-objdump -p "$1" | grep -q -w SetDefaultDllDirectories' _ "$EXE"
    size=$(stat -c %s "$EXE")
    # A goal, not a gate: reported, with the part of the budget in use.
    echo "INFO ondrivel.exe is $size bytes (goal $EXE_SIZE_GOAL)"
}

test_resources() {
    local out
    out="$(helper resources ondrivel.exe | tr -d '\r')"
    check "icon group has nine PNG images" \
        grep -q -x "icon_sizes=16,20,24,32,40,48,64,128,256" <<<"$out"
    check "every icon image is PNG" grep -q -x "icon_png=9" <<<"$out"
    local line
    for line in "file_version=0.1.0.0" "product_version=0.1.0.0" "CompanyName=KESTRO" \
        "FileDescription=KESTRO Ondrivel" "FileVersion=0.1.0" "InternalName=ondrivel" \
        "OriginalFilename=ondrivel.exe" "ProductName=KESTRO Ondrivel" "ProductVersion=0.1.0"; do
        check "version block: $line" grep -q -x -F "$line" <<<"$out"
    done
    for line in 'level="asInvoker" uiAccess="false"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
        '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true/pm</dpiAware>'; do
        check "manifest: $line" grep -q -F "$line" <<<"$out"
    done
    # The generated .ico beside the build, decoded by ImageMagick (checks every CRC and the
    # deflate streams): nine sizes, only the three bar colours and transparency.
    local ico="$BUILD/ondrivel.ico" sizes colors
    sizes="$(identify -format '%w ' "$ico" 2>/dev/null)"
    check "ondrivel.ico decodes to nine sizes" test "$sizes" = "16 20 24 32 40 48 64 128 256 "
    colors="$(convert "${ico}[8]" -unique-colors txt:- 2>/dev/null | grep -o '#[0-9A-F]\{8\}' | sort | tr '\n' ' ')"
    check "256 px image holds only the bar colours" test "$colors" = "#00000000 #4FC3F7FF #81C784FF #FFB74DFF "
}

