#!/usr/bin/env bash
# Builds SQLite for Windows (a static libsqlite3.a and its sqlite3.h, for the key ledger) with
# MinGW-w64, from Debian's own sqlite3 source of the same version as the installed
# libsqlite3-dev, into a cache outside the clone:
#   scripts/build-sqlite-windows.sh            builds it when needed; prints the folder when done
#   scripts/build-sqlite-windows.sh --cached   prints the folder when the cache is complete, else
#                                              fails, building nothing
# The cache is ~/.cache/k40-device-manager/sqlite-<version>-mingw ($XDG_CACHE_HOME for ~/.cache),
# or $K40_SQLITE_WINDOWS_DIR; it holds include/sqlite3.h, lib/libsqlite3.a and SOURCE-VERSION
# (the exact source, with the checksums of its files). A complete cache is used as it is. The
# source is fetched with `apt-get source` through a private apt set-up
# (scripts/private-apt-source.sh); the amalgamation (sqlite3.c) is made with the source's own
# configure and make on this machine (tclsh), then compiled with the cross compiler. Takes a few
# minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
prefix=x86_64-w64-mingw32

full_version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null) || {
    echo "build-sqlite-windows: libsqlite3-dev is not installed (scripts/setup.sh)" >&2
    exit 1
}
upstream=${full_version%%-*}
cache=${K40_SQLITE_WINDOWS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/k40-device-manager/sqlite-$upstream-mingw}

# The library's compile options: thread-safe (each thread opens its own connection), and the
# loading of extensions left out (the ledger never loads any). They are in the stamp, so a change
# rebuilds the cache.
cflags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION)
stamp="sqlite3 $full_version $prefix-gcc-posix ${cflags[*]}"
if [ -f "$cache/complete" ] && [ "$(cat "$cache/complete")" = "$stamp" ]; then
    echo "$cache"
    exit 0
fi
[ "${1:-}" != "--cached" ] || exit 1
for tool in tclsh "$prefix-gcc-posix" "$prefix-ar"; do
    command -v "$tool" >/dev/null || {
        echo "build-sqlite-windows: $tool is missing (scripts/setup.sh)" >&2
        exit 1
    }
done
rm -f "$cache/complete"
mkdir -p "$cache"
log=$cache/build.log
: >"$log"
echo "build-sqlite-windows: building SQLite $full_version for Windows in $cache (log: $log)" >&2
fail() {
    echo "build-sqlite-windows: $1 (see $log)" >&2
    exit 1
}

# 1. Source: Debian's sqlite3 of exactly the installed libsqlite3-dev's version.
src=$cache/src
if [ ! -f "$src/.unpacked" ] || [ "$(cat "$src/.unpacked")" != "$full_version" ]; then
    rm -rf "$src"
    "$project/scripts/private-apt-source.sh" "$cache/apt" "$src" "sqlite3=$full_version" \
        >>"$log" 2>&1 || fail "apt-get source sqlite3=$full_version failed"
    tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
    [ -n "$tree" ] || fail "apt-get source gave no tree"
    mv "$tree" "$src/sqlite3"
    (cd "$src" && sha256sum ./*.dsc ./*.tar.* >SHA256SUMS)
    printf '%s\n' "$full_version" >"$src/.unpacked"
fi

# 2. The amalgamation (one sqlite3.c and its sqlite3.h), made on this machine by the source's
# own build in a folder of its own.
amalgamation=$cache/amalgamation
rm -rf "$amalgamation"
mkdir -p "$amalgamation"
(cd "$amalgamation" && "$src/sqlite3/configure" --disable-tcl --disable-readline) >>"$log" 2>&1 ||
    fail "configure failed"
make -C "$amalgamation" sqlite3.c sqlite3.h >>"$log" 2>&1 || fail "making sqlite3.c failed"

# 3. The static library for Windows.
rm -rf "${cache:?}/include" "${cache:?}/lib" "${cache:?}/obj"
mkdir -p "$cache/include" "$cache/lib" "$cache/obj"
"$prefix-gcc-posix" "${cflags[@]}" -c "$amalgamation/sqlite3.c" -o "$cache/obj/sqlite3.o" \
    >>"$log" 2>&1 || fail "compiling sqlite3.c failed"
"$prefix-ar" rcs "$cache/lib/libsqlite3.a" "$cache/obj/sqlite3.o"
cp "$amalgamation/sqlite3.h" "$cache/include/"
rm -rf "$cache/obj" "$amalgamation"

{
    printf 'sqlite3 %s (Debian source, %s)\n' "$full_version" "$(cd "$src" && ls ./*.dsc)"
    printf 'compiled with %s-gcc-posix %s\n' "$prefix" "${cflags[*]}"
    cat "$src/SHA256SUMS"
} >"$cache/SOURCE-VERSION"
# The source (150 MB, its documentation among it) is not needed any more.
rm -rf "$src"
echo "$stamp" >"$cache/complete"
echo "build-sqlite-windows: done" >&2
echo "$cache"
