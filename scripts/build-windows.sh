#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) into build-win/ (or
# the folder given): cli/k40ctl.exe, linked statically so that it runs on a Windows PC without any
# other file, and tests/tests.exe, the unit tests that need neither the simulator nor OpenSSL.
# The key ledger uses SQLite built for Windows (scripts/build-sqlite-windows.sh, run here; a few
# minutes the first time, then its cache), the printed record libqrencode built for Windows
# (scripts/build-qrencode-windows.sh, likewise). When Qt for Windows is built (scripts/build-qt-windows.sh; K40_WINDOWS_GUI=off leaves it out)
# also gui/k40-device-manager.exe, the window.
#   scripts/build-windows.sh [build-dir] [extra cmake options...]
# Then it gathers what a Windows PC needs into <build-dir>/k40-device-manager/ (the programs, and
# for the window the Qt DLLs and plugins it uses and the MinGW runtime DLLs), which runs as it is,
# and, when makensis is installed, makes the installer
# <build-dir>/k40-device-manager-<version>-setup.exe from it (cmake/windows/installer.nsi).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
shift || true
prefix=x86_64-w64-mingw32

sqlite=$(scripts/build-sqlite-windows.sh)
qrencode=$(scripts/build-qrencode-windows.sh)
gui=(-DK40_BUILD_GUI=OFF)
qt=""
if [ "${K40_WINDOWS_GUI:-on}" != off ] && qt=$(scripts/build-qt-windows.sh --cached); then
    # Qt's own toolchain file adds its folder and the host tools (moc, uic, rcc from /usr) to
    # the cross build, then loads the project's.
    gui=(-DK40_BUILD_GUI=ON -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake"
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake")
else
    gui+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake")
fi
# A folder configured with the other toolchain file starts afresh (CMake keeps the first one).
toolchain=$(printf '%s\n' "${gui[@]}" | sed -n 's/^-DCMAKE_TOOLCHAIN_FILE=//p')
if [ -f "$dir/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
scripts/build.sh "$dir" "${gui[@]}" -DK40_SQLITE_WINDOWS_DIR="$sqlite" \
    -DK40_QRENCODE_WINDOWS_DIR="$qrencode" "$@"
dir=$(cd "$dir" && pwd)

# The folder to hand out.
version=$(sed -n 's/^project(K40DeviceManager VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$dir/k40-device-manager
rm -rf "$out"
mkdir -p "$out"
cp "$dir/cli/k40ctl.exe" "$out/"
if [ -n "$qt" ]; then
    cp "$dir/gui/k40-device-manager.exe" "$out/"
    mkdir -p "$out/platforms" "$out/styles"
    cp "$qt/plugins/platforms/qwindows.dll" "$out/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$out/styles/"
    # Every DLL these need, found among Qt's and the MinGW runtime's (the rest are Windows' own).
    runtime=("$qt/bin" "$(dirname "$($prefix-g++-posix -print-libgcc-file-name)")"
        "/usr/lib/gcc/$prefix/$($prefix-g++-posix -dumpversion)-posix" "/usr/$prefix/lib")
    pending=("$out"/*.exe "$out"/platforms/*.dll "$out"/styles/*.dll)
    while [ ${#pending[@]} -gt 0 ]; do
        file=${pending[0]}
        pending=("${pending[@]:1}")
        for dll in $($prefix-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
            [ -e "$out/$dll" ] && continue
            for folder in "${runtime[@]}"; do
                if [ -f "$folder/$dll" ]; then
                    cp "$folder/$dll" "$out/"
                    pending+=("$out/$dll")
                    break
                fi
            done
        done
    done
    # Qt finds its plugins beside the program, never in the build machine's Qt folder.
    printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$out/qt.conf"
    # The window's port test (run under Wine with the folder on its path) also needs QtTest, and
    # takes the plugins from the folder.
    cp "$qt/bin/Qt6Test.dll" "$dir/tests/window_port/"
    printf '[Paths]\nPrefix = ../../k40-device-manager\nPlugins = .\n' \
        >"$dir/tests/window_port/qt.conf"
fi
# What is handed out carries no debugging information (the build folder's programs keep theirs):
# the window and the C++ runtime DLL would otherwise be 30 MB and 23 MB.
find "$out" \( -name '*.exe' -o -name '*.dll' \) -exec $prefix-strip --strip-debug {} +

# The installer, from exactly that folder.
if command -v makensis >/dev/null; then
    setup=$dir/k40-device-manager-$version-setup.exe
    nsis=$dir/installer
    mkdir -p "$nsis"
    (
        cd "$out"
        find . -type d | sort | while read -r d; do
            printf 'SetOutPath "$INSTDIR%s"\n' "$(echo "${d#.}" | tr / '\\')"
            find "$d" -maxdepth 1 -type f | sort | while read -r f; do
                printf 'File "%s"\n' "$PWD/${f#./}"
            done
        done
    ) >"$nsis/files.nsh"
    (
        cd "$out"
        find . -type f | sort | while read -r f; do
            printf 'Delete "$INSTDIR\\%s"\n' "$(echo "${f#./}" | tr / '\\')"
        done
        find . -mindepth 1 -type d | sort -r | while read -r d; do
            printf 'RMDir "$INSTDIR\\%s"\n' "$(echo "${d#./}" | tr / '\\')"
        done
    ) >"$nsis/remove.nsh"
    window=()
    [ -n "$qt" ] && window=(-DWINDOW)
    # The licence page shows the licence the package declares (its text, CR LF line ends).
    {
        sed -n 's/^Copyright: */Copyright /p' dist/deb/copyright | head -n 1
        echo
        sed -n '/^License:/,/^$/{/^License:/d;s/^ //;s/^\.$//;p}' dist/deb/copyright
    } | sed 's/$/\r/' >"$nsis/license.txt"
    makensis -V2 -DVERSION="$version" -DFILES="$nsis/files.nsh" \
        -DREMOVE="$nsis/remove.nsh" -DOUTFILE="$setup" "${window[@]}" \
        -DICON="$PWD/dist/windows/k40-device-manager.ico" -DLICENSE="$nsis/license.txt" \
        cmake/windows/installer.nsi >"$nsis/makensis.log" || {
        cat "$nsis/makensis.log" >&2
        exit 1
    }
fi
