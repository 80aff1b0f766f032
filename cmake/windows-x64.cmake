# Toolchain for the 64-bit Windows build on a Debian machine: mingw-w64's g++ in its
# POSIX-threads flavour (std::thread and std::mutex for the host and GoogleTest),
# with the C++ runtime, libgcc and winpthread linked statically, so the plug-in DLL
# and the programs import only the system's own DLLs. The programs run under wine64,
# which CTest puts in front of every test command; it needs a writable WINEPREFIX
# (.ci/run makes one per run). Neither ICU nor libffi exists for mingw in Debian: the
# host finds that out by its feature tests and builds its own conversions and calls.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZRV_MINGW_TRIPLE x86_64-w64-mingw32)
set(ZRV_WINE_NAME wine64)
include("${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake")
