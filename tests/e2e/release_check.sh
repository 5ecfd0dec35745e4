#!/usr/bin/env bash
# The release package and the check kit can be rebuilt by anyone: two clean clones of one
# commit, at different paths, each built from nothing with the windows preset, make the same
# two zips byte for byte. Also: no path of either build inside either exe, no name of the
# test doubles in them, no link time in their PE headers, and each zip's entries in their
# order with fixed permissions, no extra fields and the commit's time.
#
#   tests/e2e/release_check.sh [commit]     (default: HEAD of this checkout; only what is committed counts)
#
# Prints PASS/FAIL lines and "N passed, M failed"; exits non-zero when anything failed.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
COMMIT="$(git -C "$ROOT" rev-parse --verify "${1:-HEAD}^{commit}")" || exit 2
JOBS="${JOBS:-4}"
VERSION="$(sed -n 's/^project(ondrivel VERSION \([0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
PACKAGE="ondrivel-$VERSION-win64.zip"
CHECK_KIT="ondrivel-$VERSION-win64-checks.zip"

work="$(mktemp -d "${TMPDIR:-/tmp}/ondrivel-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
check() {  # check <name> <command...>
    local name="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "PASS $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
    fi
}

# build <folder>: a clean clone of the commit there, built as a release (no test programs;
# the kit's port_check.exe is part of the release).
build() {
    local tree="$1" started=$SECONDS
    git clone -q --no-checkout "$ROOT" "$tree" && git -C "$tree" checkout -q --detach "$COMMIT" || return 1
    (cd "$tree" && cmake --preset windows -DONDRIVEL_TESTS=OFF -DONDRIVEL_BENCHMARKS=OFF >"$work/configure.log" 2>&1 &&
        cmake --build --preset windows -j "$JOBS" >"$work/build.log" 2>&1) || {
        tail -n 30 "$work/configure.log" "$work/build.log" >&2
        return 1
    }
    echo "INFO built $tree in $((SECONDS - started)) s"
}

# Two paths of different lengths, so that a path inside an object would shift everything.
first="$work/a"
second="$work/second-copy/of/the/sources"
mkdir -p "$(dirname "$second")"
if ! build "$first" || ! build "$second"; then
    echo "FAIL the package builds from clean clones of $COMMIT"
    exit 1
fi

no_paths() {  # no_paths <exe>: neither tree's folder in its ASCII or UTF-16 strings
    ! { strings -a "$1"; strings -a -el "$1"; } | grep -q -F -e "$work" -e "$ROOT"
}
stamp="$(git -C "$ROOT" log -1 --format=%ct "$COMMIT")"
when="$(TZ=UTC date -d "@$((stamp / 2 * 2))" '+%Y-%m-%d %H:%M:%S')"

# same_package <zip> <exe> <entries, one "name permissions" a line>: the zip alike from both
# clones, its checksum file, its exe without folders or link time, and its entries.
same_package() {
    local package="$1" exe_name="$2" wanted="$3"
    local zip_one="$first/build/windows/$package" zip_two="$second/build/windows/$package"
    local sha_one sha_two
    sha_one="$(sha256sum "$zip_one" | cut -d' ' -f1)"
    sha_two="$(sha256sum "$zip_two" | cut -d' ' -f1)"
    check "two clean builds of $COMMIT make the same $package (SHA-256 $sha_one, $sha_two)" \
        test -n "$sha_one" -a "$sha_one" = "$sha_two"
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    check "its .sha256 names it and matches" \
        bash -c 'cd "$1" && test "$(cat "$2.sha256")" = "$3  $2" && sha256sum --check --status "$2.sha256"' _ \
        "$first/build/windows" "$package" "$sha_one"
    local exe="$first/build/windows/$exe_name"
    check "no source or build folder inside $exe_name" no_paths "$exe"
    # shellcheck disable=SC2016 # the inner bash expands its own argument
    check "no name of the test doubles inside $exe_name" \
        bash -c '! { strings -a "$1"; strings -a -el "$1"; } | grep -q -i -F kmt_double' _ "$exe"
    # shellcheck disable=SC2016 # the inner bash expands its own arguments
    check "no link time in its PE header" \
        bash -c 'x86_64-w64-mingw32-objdump -p "$1" | grep -q -x -E "Time/Date\s+Thu Jan  1 00:00:00 1970"' _ "$exe"
    # The entries, one line each: name, permissions, UTC time to the zip's two seconds, extra field size.
    local entries expected
    entries="$(python3 - "$zip_one" <<'EOF'
import sys, zipfile
for entry in zipfile.ZipFile(sys.argv[1]).infolist():
    print(entry.filename, oct(entry.external_attr >> 16), "%04d-%02d-%02d %02d:%02d:%02d" % entry.date_time, len(entry.extra))
EOF
)"
    expected="$(while read -r name mode; do echo "$name $mode $when 0"; done <<<"$wanted")"
    check "the zip holds $(tr '\n' ',' <<<"$wanted" | sed 's/,$//; s/,/, /g') in this order, dated $when UTC, no extra fields" \
        test "$entries" = "$expected"
    [ "$entries" = "$expected" ] || echo "INFO the entries: $(tr '\n' ';' <<<"$entries")"
}

same_package "$PACKAGE" ondrivel.exe "ondrivel.exe 0o100755
README.md 0o100644
LICENSE 0o100644"
same_package "$CHECK_KIT" port_check.exe "port_check.exe 0o100755
README.txt 0o100644
LICENSE 0o100644"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
