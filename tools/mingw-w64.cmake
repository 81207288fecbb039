# Cross-builds the Windows program with Debian's mingw-w64 (posix threads, x86_64),
# statically linked so the .exe needs no DLL beside it. Tests run under wine.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLE}-windres)

# /usr/local/...: what tools/setup --windows builds from Debian's sources (SQLite).
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TRIPLE} /usr/local/${QUORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The Qt window is the Linux one; Windows gets its own Win32 window (ui/*Win32*).
set(QUORVEL_WITH_UI OFF CACHE BOOL "" FORCE)

# ctest and gtest_discover_tests run the test programs under wine, in a prefix of this build.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-exec;${CMAKE_BINARY_DIR}/wine/prefix")

# GoogleTest comes from Debian's sources, built with this compiler (tools/win-gtest/).
set(GTest_DIR "${CMAKE_CURRENT_LIST_DIR}/win-gtest" CACHE PATH "" FORCE)
