#!/usr/bin/env bash
# Builds the part of Qt 6 that the window needs on Windows (Core, Gui, Widgets, Test, the windows
# and offscreen platform plugins, the Windows style) with MinGW-w64, from Debian's own qt6-base
# source of the same version as the host tools (qt6-base-dev-tools), into a cache outside the
# clone:
#   scripts/build-qt-windows.sh            builds it when needed; prints the Qt folder when done
#   scripts/build-qt-windows.sh --cached   prints the Qt folder when the cache is complete, else
#                                          fails, building nothing
# The cache is ~/.cache/k40-device-manager/qt-<version>-mingw ($XDG_CACHE_HOME for ~/.cache), or
# $K40_QT_WINDOWS_DIR. A complete cache is used as it is; an interrupted build goes on where it
# stopped. The source is fetched with `apt-get source` through a private apt set-up inside the
# cache, so the machine's apt lists and sources stay as they are. Patches in
# cmake/qt-windows/*.patch are applied to the source. K40_BUILD_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

full_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) || {
    echo "build-qt-windows: qt6-base-dev-tools is not installed (scripts/setup.sh)" >&2
    exit 1
}
upstream=${full_version%%+*}
upstream=${upstream%%-*}
cache=${K40_QT_WINDOWS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/k40-device-manager/qt-$upstream-mingw}
qt=$cache/qt  # the build folder, used in place (a Qt build without a separate install step)

# Only what the window uses: the databases, network, OpenGL and the like, and the widgets, text
# formats and pictures the window never shows are left out (less to compile, smaller DLLs). The
# bundled zlib, pcre2, harfbuzz, freetype and png are used, and regular expressions without
# their just-in-time compiler (the window matches a few short patterns).
off=(sql network dbus opengl printsupport concurrent xml icu vulkan tabletevent zstd
    system_zlib system_pcre2 system_harfbuzz system_freetype system_jpeg system_png
    graphicsview graphicseffect mdiarea dockwidget toolbox calendarwidget
    datetimeedit dial lcdnumber wizard colordialog fontdialog fontcombobox commandlinkbutton
    columnview datawidgetmapper keysequenceedit splashscreen systemtrayicon syntaxhighlighter
    textbrowser undocommand undostack undogroup undoview movie gif jpeg imageformat_ppm
    imageformat_xbm textmarkdownreader textmarkdownwriter textodfwriter pdf sessionmanager
    tuiotouch whatsthis effects scroller)
configure=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF -DCMAKE_C_FLAGS=-DPCRE2_DISABLE_JIT)
for f in "${off[@]}"; do configure+=("-DFEATURE_$f=OFF"); done

# Everything the window needs; the marker is written last, so its presence means complete. The
# stamp names the source, the patches and the configuration, so a change to any of them builds
# again.
patches_sum=$(cat cmake/qt-windows/*.patch | sha256sum | cut -d' ' -f1)
configure_sum=$(printf '%s\n' "${configure[@]}" | sha256sum | cut -d' ' -f1)
stamp="qt6-base $full_version patches $patches_sum configure $configure_sum"
if [ -f "$cache/complete" ] && [ "$(cat "$cache/complete")" = "$stamp" ]; then
    echo "$qt"
    exit 0
fi
[ "${1:-}" != "--cached" ] || exit 1
mkdir -p "$cache"
log=$cache/build.log
echo "build-qt-windows: building Qt $full_version for Windows in $cache (log: $log)" >&2

# 1. Source: Debian's qt6-base of exactly the installed host tools' version.
src=$cache/src
if [ ! -f "$src/.unpacked" ] || [ "$(cat "$src/.unpacked")" != "$full_version" ]; then
    rm -rf "$src"
    # The source through a private apt set-up in the cache (scripts/private-apt-source.sh).
    "$project/scripts/private-apt-source.sh" "$cache/apt" "$src" "qt6-base=$full_version" \
        >>"$log" 2>&1
    tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    [ -n "$tree" ] || { echo "build-qt-windows: apt-get source gave no tree (see $log)" >&2; exit 1; }
    mv "$tree" "$src/qtbase"
    for p in "$project"/cmake/qt-windows/*.patch; do
        patch -d "$src/qtbase" -p1 --forward --quiet <"$p" >>"$log"
    done
    (cd "$src" && sha256sum ./*.dsc ./*.tar.* >SHA256SUMS)
    printf '%s\n' "$full_version" >"$src/.unpacked"
fi
printf 'qt6-base %s (Debian source, %s)\n' "$full_version" "$(cd "$src" && ls ./*.dsc)" \
    >"$cache/SOURCE-VERSION"
cat "$src/SHA256SUMS" >>"$cache/SOURCE-VERSION"

# 2. Configure: shared Release libraries, the host tools (moc, rcc, uic) from Debian's Qt. A build
# folder configured with other options is started afresh.
configured=$(cat "$qt/.k40-configure" 2>/dev/null || true)
if [ ! -f "$qt/build.ninja" ] || [ "$configured" != "$configure_sum" ]; then
    rm -rf "$qt"
    # Qt's own objects stay out of the shared compiler cache (they would push the project's out).
    unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
    # The toolchain file is kept in the cache, so the cache never depends on this clone.
    cp cmake/mingw-w64-x86_64.cmake "$cache/mingw-w64-x86_64.cmake"
    cmake -S "$src/qtbase" -B "$qt" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$cache/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "${configure[@]}" >>"$log" 2>&1 || {
        echo "build-qt-windows: configure failed (see $log)" >&2
        exit 1
    }
    echo "$configure_sum" >"$qt/.k40-configure"
fi

# 3. Build only the window's parts.
targets=(Core Widgets QWindowsIntegrationPlugin QOffscreenIntegrationPlugin
    QWindowsVistaStylePlugin Test EntryPointImplementation)
cmake --build "$qt" -j "${K40_BUILD_JOBS:-2}" --target "${targets[@]}" >>"$log" 2>&1 || {
    echo "build-qt-windows: build failed (see $log)" >&2
    exit 1
}
echo "$stamp" >"$cache/complete"
echo "build-qt-windows: done" >&2
echo "$qt"
