# Toolchain for the 64-bit ARM build on an x86-64 Debian machine: Debian's
# g++-aarch64-linux-gnu and the arm64 packages of ICU, libffi and GoogleTest
# (.ci/run installs them). The programs it builds run under qemu-aarch64-static,
# which CTest puts in front of every test command; NEON is part of the AArch64
# baseline, so its kernels need no flag of their own.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No -L: the programs load with the arm64 system's own loader and C library
# (/lib/ld-linux-aarch64.so.1 and /lib/aarch64-linux-gnu, from libc6:arm64, which
# the :arm64 packages above bring). The cross toolchain's copies under
# /usr/aarch64-linux-gnu come from another build of the same C library: a program
# that took that loader found the system's libc.so.6 beside it, and the two disagree
# on the loader's own data, so every fork() hung in the child.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
