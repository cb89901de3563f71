#!/usr/bin/env bash
# Builds the Debian package build-package/k40-device-manager_<version>_amd64.deb: a Release build
# with Debian's hardening flags (dpkg-buildflags) installed below /usr and packed by CPack, its
# dependencies read from the shared libraries the programs link (dpkg-shlibdeps). Installs what
# it needs (the run set-up and dpkg-dev); scripts/check-package.sh checks the result.
# The maintainer is K40_PACKAGE_MAINTAINER ("Name <address>"), else the builder's git identity.
# The build is reproducible: SOURCE_DATE_EPOCH (by default the last commit's time) is the build
# date and time the programs show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package
dir=build-package
maintainer=${K40_PACKAGE_MAINTAINER:-}
if [ -z "$maintainer" ]; then
    name=$(git config user.name || true)
    email=$(git config user.email || true)
    [ -n "$name" ] && [ -n "$email" ] && maintainer="$name <$email>"
fi
[ -n "$maintainer" ] || {
    echo "package: who maintains the package? Set K40_PACKAGE_MAINTAINER=\"Name <address>\"" \
        "or git's user.name and user.email" >&2
    exit 1
}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DK40_BUILD_TESTS=OFF -DK40_BUILD_BENCH=OFF -DK40_DEBIAN_PACKAGE=ON \
    -DK40_PACKAGE_MAINTAINER="$maintainer" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
rm -f "$dir"/k40-device-manager_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/k40-device-manager_*_"$(dpkg --print-architecture)".deb
