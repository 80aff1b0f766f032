// The widest vector instructions the plug-in's kernels may use in this process.
//
// The plug-in is built for baseline x86-64, so it loads on any such processor;
// kernels for wider instruction sets are compiled with a function-level target
// attribute and chosen at run time by asking SimdLevel(). The level is the one the
// processor (and the operating system, which must save the wider registers)
// supports, capped by the environment variable ZRV_SIMD_LEVEL:
//
//   scalar  portable loops only, no vector kernel at all
//   sse2    the 16-byte kernels every x86-64 processor has
//   avx2    32-byte kernels
//   avx512  64-byte kernels (where a family has them; else its AVX2 ones)
//
// An unset, empty or unknown value caps nothing. The variable is read once, the
// first time any kernel is chosen, and the level holds for the life of the
// process: every call of a function takes the same path, and tests force each
// path by running with the variable set.
#ifndef ZRV_PLUGIN_COMMON_CPU_LEVEL_H_
#define ZRV_PLUGIN_COMMON_CPU_LEVEL_H_

// Kernels for wider instruction sets are for x86-64, and for 32-bit x86 built with
// SSE2 as its baseline (as the host's own 32-bit platform was); elsewhere the
// portable loops are all there is and SimdLevel() answers kScalar.
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define ZRV_X86_KERNELS 1
#define ZRV_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace zrv {

// Ordered: each level includes the ones below it.
enum class CpuLevel : int {
  kScalar = 0,
  kSse2 = 1,
  kAvx2 = 2,
  kAvx512 = 3,
};

// The level the kernels run at (see above).
CpuLevel SimdLevel();

inline bool AtLeast(CpuLevel level) { return static_cast<int>(SimdLevel()) >= static_cast<int>(level); }

// What the processor supports, ignoring ZRV_SIMD_LEVEL.
CpuLevel DetectedCpuLevel();

// The cap named by a value of ZRV_SIMD_LEVEL; kAvx512 (no cap) for null, empty or
// unknown text.
CpuLevel ParseCpuLevel(const char* text);

// The name of a level as ZRV_SIMD_LEVEL spells it.
const char* CpuLevelName(CpuLevel level);

}  // namespace zrv

#endif  // ZRV_PLUGIN_COMMON_CPU_LEVEL_H_
