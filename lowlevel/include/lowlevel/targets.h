// Which vector kernels this build compiles, and the one mark of a function built
// for AVX2, for every kernel of the plug-in and of the low-level layer.
//
// Kernels for wider instruction sets are for x86-64, and for 32-bit x86 built with
// SSE2 as its baseline (as the host's own 32-bit platform was); they are compiled
// with a function-level target attribute and chosen at run time. On AArch64 NEON is
// baseline and needs no attribute. Elsewhere the portable loops are all there is.
#ifndef ZRV_LOWLEVEL_TARGETS_H_
#define ZRV_LOWLEVEL_TARGETS_H_

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define ZRV_X86_KERNELS 1
#define ZRV_TARGET_AVX2 __attribute__((target("avx2")))
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define ZRV_NEON_KERNELS 1
#endif

#endif  // ZRV_LOWLEVEL_TARGETS_H_
