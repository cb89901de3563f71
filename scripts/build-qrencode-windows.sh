#!/usr/bin/env bash
# Builds libqrencode for Windows (a static libqrencode.a and its qrencode.h, for the QR code of a
# printer's printed record) with MinGW-w64, from Debian's own qrencode source of the same version
# as the installed libqrencode-dev, into a cache outside the clone:
#   scripts/build-qrencode-windows.sh            builds it when needed; prints the folder when done
#   scripts/build-qrencode-windows.sh --cached   prints the folder when the cache is complete, else
#                                                fails, building nothing
# The cache is ~/.cache/k40-device-manager/qrencode-<version>-mingw ($XDG_CACHE_HOME for ~/.cache),
# or $K40_QRENCODE_WINDOWS_DIR; it holds include/qrencode.h, lib/libqrencode.a and SOURCE-VERSION
# (the exact source, with the checksums of its files). A complete cache is used as it is. The
# source package's .dsc and its upstream tarball are fetched with `apt-get source` through a
# private apt set-up (scripts/private-apt-source.sh), the tarball checked against the .dsc's
# SHA-256, then built with its own configure for the cross compiler (the library only: no tools,
# no PNG). Takes a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
prefix=x86_64-w64-mingw32

full_version=$(dpkg-query -W -f='${Version}' libqrencode-dev 2>/dev/null) || {
    echo "build-qrencode-windows: libqrencode-dev is not installed (scripts/setup.sh)" >&2
    exit 1
}
upstream=${full_version%%-*}
cache=${K40_QRENCODE_WINDOWS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/k40-device-manager/qrencode-$upstream-mingw}

# The library's build: static, thread-safe (winpthreads, which the MinGW-w64 POSIX compilers link
# anyway). They are in the stamp, so a change rebuilds the cache.
configure_options=(--host="$prefix" --enable-static --disable-shared --without-tools --without-png
    --enable-thread-safety)
cflags=(-O2)
stamp="qrencode $full_version $prefix-gcc-posix ${cflags[*]} ${configure_options[*]}"
if [ -f "$cache/complete" ] && [ "$(cat "$cache/complete")" = "$stamp" ]; then
    echo "$cache"
    exit 0
fi
[ "${1:-}" != "--cached" ] || exit 1
for tool in make "$prefix-gcc-posix" "$prefix-ar" "$prefix-ranlib"; do
    command -v "$tool" >/dev/null || {
        echo "build-qrencode-windows: $tool is missing (scripts/setup.sh)" >&2
        exit 1
    }
done
rm -f "$cache/complete"
mkdir -p "$cache"
log=$cache/build.log
: >"$log"
echo "build-qrencode-windows: building libqrencode $full_version for Windows in $cache (log: $log)" >&2
fail() {
    echo "build-qrencode-windows: $1 (see $log)" >&2
    exit 1
}

# 1. Source: Debian's qrencode of exactly the installed libqrencode-dev's version. Its .dsc (which
# apt checks against the archive's signed index) and the upstream tarball it names; Debian's own
# part holds only the packaging, which this build does not use.
src=$cache/src
rm -rf "$src"
for part in --dsc-only --tar-only; do
    "$project/scripts/private-apt-source.sh" "$cache/apt" "$src" "qrencode=$full_version" "$part" \
        >>"$log" 2>&1 || fail "apt-get source $part qrencode=$full_version failed"
done
dsc=$(find "$src" -maxdepth 1 -name 'qrencode_*.dsc' | head -n1)
tarball=$(find "$src" -maxdepth 1 -name "qrencode_$upstream.orig.tar.*" | head -n1)
[ -n "$dsc" ] && [ -n "$tarball" ] || fail "apt-get source gave no .dsc or tarball"
wanted=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* '"${tarball##*/}"'$/\1/p' "$dsc")
actual=$(sha256sum "$tarball" | cut -d' ' -f1)
[ -n "$wanted" ] && [ "$wanted" = "$actual" ] ||
    fail "${tarball##*/} has SHA-256 $actual, its .dsc names ${wanted:-none}"
tar -xf "$tarball" -C "$src" || fail "unpacking ${tarball##*/} failed"
tree=$src/qrencode-$upstream
[ -d "$tree" ] || fail "the tarball holds no qrencode-$upstream"

# 2. The static library for Windows, built by the source's own configure and make in a folder of
# its own.
work=$cache/work
rm -rf "$work" "${cache:?}/include" "${cache:?}/lib"
mkdir -p "$work"
(cd "$work" && "$tree/configure" "${configure_options[@]}" CC="$prefix-gcc-posix" \
    AR="$prefix-ar" RANLIB="$prefix-ranlib" CFLAGS="${cflags[*]}" --prefix="$cache") \
    >>"$log" 2>&1 || fail "configure failed"
make -C "$work" -j2 libqrencode.la >>"$log" 2>&1 || fail "make failed"
mkdir -p "$cache/include" "$cache/lib"
cp "$work/.libs/libqrencode.a" "$cache/lib/"
cp "$tree/qrencode.h" "$cache/include/"

{
    printf 'qrencode %s (Debian source, %s)\n' "$full_version" "${dsc##*/}"
    printf 'compiled with %s-gcc-posix %s, configure %s\n' "$prefix" "${cflags[*]}" \
        "${configure_options[*]}"
    (cd "$src" && sha256sum "${dsc##*/}" "${tarball##*/}")
} >"$cache/SOURCE-VERSION"
rm -rf "$src" "$work"
echo "$stamp" >"$cache/complete"
echo "build-qrencode-windows: done" >&2
echo "$cache"
