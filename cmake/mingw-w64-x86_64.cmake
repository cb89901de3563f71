# Cross build for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix: the
# POSIX thread model, which std::thread and std::mutex need).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#       -DK40_SQLITE_WINDOWS_DIR="$(scripts/build-sqlite-windows.sh)" \
#       -DK40_QRENCODE_WINDOWS_DIR="$(scripts/build-qrencode-windows.sh)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(K40_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${K40_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${K40_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${K40_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW tree only, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${K40_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable with no extra files: the C++ runtime, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
