#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need. Safe to run again:
# it says nothing and changes nothing when everything is there.
set -euo pipefail

packages=(
    cmake ninja-build g++             # build
    clang-format                      # source format check
    clang libclang-rt-14-dev          # fuzz entry points (libFuzzer and the sanitizers)
    libcli11-dev                      # k40ctl
    libgtest-dev googletest           # tests
    libbenchmark-dev                  # benchmarks
    libssl-dev                        # DES oracle of the tests and the crypto benchmark
    qt6-base-dev qt6-base-dev-tools   # the window (Qt 6 Widgets, Test)
    libgl-dev                         # needed by Qt's CMake files for its GUI module
    xvfb xauth                        # a display for the window's pictures
    fonts-dejavu-core                 # a font for the window when no desktop is installed
    g++-mingw-w64-x86-64-posix        # the Windows build (k40ctl.exe, the Windows unit tests)
    wine64                            # the Windows programs tested under Wine
    dpkg-dev patch xz-utils           # Qt for Windows from Debian's source (build-qt-windows.sh)
    nsis                              # the Windows installer
)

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
