#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: it says nothing and changes
# nothing when everything is there.
#   scripts/setup.sh          everything: building, running, all tests, the Windows build, fuzzing,
#                             benchmarks and the Debian package (scripts/test.sh)
#   scripts/setup.sh --run    only what building and running the tool needs (scripts/run.sh)
#   scripts/setup.sh --package  that and what building the Debian package needs (scripts/package.sh)
set -euo pipefail

run_packages=(
    cmake ninja-build g++             # build
    libcli11-dev                      # k40ctl
    qt6-base-dev qt6-base-dev-tools   # the window (Qt 6 Widgets; moc and rcc)
    libgl-dev                         # needed by Qt's CMake files for its GUI module
    fonts-dejavu-core                 # a font for the window when no desktop is installed
    libsqlite3-dev libpq-dev          # the key ledger (SQLite file, PostgreSQL server)
    libtomlplusplus-dev               # the station's job files (toml++, used header-only)
    libqrencode-dev                   # the QR code of a printer's printed record
)
package_packages=(
    dpkg-dev                          # the Debian package (dpkg-shlibdeps, dpkg-buildflags); Qt
                                      # for Windows from Debian's source (apt-get source)
    binutils                          # strip: the programs' .comment sections
)
test_packages=(
    clang-format                      # source format check
    clang libclang-rt-14-dev          # fuzz entry points (libFuzzer and the sanitizers)
    libgtest-dev googletest           # tests
    libbenchmark-dev                  # benchmarks
    postgresql                        # a real server for the key ledger's tests and benchmark
    libssl-dev                        # DES oracle of the tests and the crypto benchmark
    libzbar-dev                       # the tests read printed QR codes back
    xvfb xauth                        # a display for the window's pictures
    at-spi2-core python3-pyatspi      # the screen reader check (scripts/check-screen-reader.sh)
    python3                           # the station tests read the JSON and CSV reports with it
    locales                           # localedef: the tests make an ISO-8859-1 locale
    ccache                            # rebuilds of a fresh clone reuse earlier compilations
    zsh fish                          # the shell completions tested in their shells
    g++-mingw-w64-x86-64-posix        # the Windows build (k40ctl.exe, the Windows unit tests)
    wine64                            # the Windows programs tested under Wine
    lintian                           # the Debian package checked
    desktop-file-utils appstream      # desktop entry and AppStream metainfo checks
    man-db                            # the manual pages checked as man shows them
    patch xz-utils                    # Qt for Windows from Debian's source (build-qt-windows.sh)
    tcl                               # SQLite for Windows from its source (build-sqlite-windows.sh)
    nsis                              # the Windows installer
)

packages=("${run_packages[@]}")
case "${1:-}" in
--run) ;;
--package) packages+=("${package_packages[@]}") ;;
*) packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
