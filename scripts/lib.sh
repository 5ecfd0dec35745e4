# Shared by the project's scripts: package installation on Debian and a few paths.
# shellcheck shell=bash
set -euo pipefail

# shellcheck disable=SC2034 # read by the scripts that source this file
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Installs the named Debian packages that are not installed yet.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# python3: the release package (cmake/package.py).
# shellcheck disable=SC2034 # read by the scripts that source this file
BUILD_PACKAGES=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 python3)
# shellcheck disable=SC2034 # read by the scripts that source this file
TEST_PACKAGES=(googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev clang-format clang-tidy shellcheck)
# locales: the sources of the Japanese locale that the end-to-end tests generate for Wine.
# shellcheck disable=SC2034 # read by the scripts that source this file
WINE_PACKAGES=(wine wine64 xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core locales)
