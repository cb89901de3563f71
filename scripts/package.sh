#!/usr/bin/env bash
# Builds the Debian package build-package/k40-device-manager_<version>_amd64.deb: a Release build
# with Debian's hardening flags (dpkg-buildflags) installed below /usr and packed by CPack, its
# dependencies read from the shared libraries the programs link (dpkg-shlibdeps). Needs the full
# set-up (scripts/setup.sh). scripts/check-package.sh checks the result.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DK40_BUILD_TESTS=OFF -DK40_BUILD_BENCH=OFF -DK40_DEBIAN_PACKAGE=ON \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
rm -f "$dir"/k40-device-manager_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/k40-device-manager_*_"$(dpkg --print-architecture)".deb
