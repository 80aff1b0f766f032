# Toolchain for the 32-bit Windows build: as cmake/windows-x64.cmake, with mingw-w64's
# i686 compiler, and the programs run under wine (the 32-bit loader). -msse2
# -mfpmath=sse: doubles round in SSE registers, as in the 32-bit Linux build.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZRV_MINGW_TRIPLE i686-w64-mingw32)
set(ZRV_WINE_NAME wine)
set(ZRV_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include("${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake")
