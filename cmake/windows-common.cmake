# What the two Windows toolchains share; ZRV_MINGW_TRIPLE and ZRV_WINE_NAME come from
# cmake/windows-x64.cmake or cmake/windows-x86.cmake.

set(CMAKE_C_COMPILER ${ZRV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZRV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZRV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ZRV_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for PE files")

set(CMAKE_FIND_ROOT_PATH /usr/${ZRV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "${ZRV_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZRV_MINGW_ARCH_FLAGS}")
# -static takes winpthread's archive rather than its DLL.
set(zrv_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${zrv_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${zrv_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${zrv_static_runtime}")

# Debian installs wine64 outside PATH; `wine` picks the loader by the program's kind.
find_program(ZRV_WINE NAMES ${ZRV_WINE_NAME} HINTS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZRV_WINE}")

# No pkg-config package of the build machine's own may leak into this build.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${ZRV_MINGW_TRIPLE}/lib/pkgconfig")
