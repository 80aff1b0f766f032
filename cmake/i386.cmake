# Toolchain for the 32-bit x86 build on a 64-bit Debian machine: Debian's
# g++-i686-linux-gnu, and the i386 packages of ICU, libffi and GoogleTest (.ci/run
# installs them). Not g++-multilib's -m32: Debian's gcc-multilib conflicts with every
# cross compiler, the 64-bit ARM build's among them. The host of this plug-in ran it as 32-bit x86 code on macOS, whose
# ABI guarantees SSE2 and does double arithmetic in SSE registers; -msse2
# -mfpmath=sse give the same here, so doubles round as on that platform rather than
# through the x87's 80-bit registers, and the SSE2 kernels build as on x86-64. The
# same processor runs the programs, so this is no cross build: tests run directly.

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CROSSCOMPILING FALSE)

# Packages found through pkg-config (libffi) must be the i386 ones, not the
# machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
