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
//   neon    the 16-byte kernels every 64-bit ARM processor has
//
// An unset, empty or unknown value caps nothing, and neither does a level of the
// other instruction set (avx2 on ARM, neon on x86). The variable is read once, the
// first time any kernel is chosen, and the level holds for the life of the
// process: every call of a function takes the same path, and tests force each
// path by running with the variable set.
#ifndef ZRV_PLUGIN_COMMON_CPU_LEVEL_H_
#define ZRV_PLUGIN_COMMON_CPU_LEVEL_H_

// Which kernels the build compiles (ZRV_X86_KERNELS, ZRV_NEON_KERNELS) and the mark
// of an AVX2 function (ZRV_TARGET_AVX2), shared with the low-level layer; elsewhere
// the portable loops are all there is and SimdLevel() answers kScalar.
#include "lowlevel/targets.h"

namespace zrv {

// The x86 levels are ordered, each including the ones below it; kNeon stands
// beside them, above kScalar only.
enum class CpuLevel : int {
  kScalar = 0,
  kSse2 = 1,
  kAvx2 = 2,
  kAvx512 = 3,
  kNeon = 4,
};

// Whether `level` includes `wanted`: every level includes kScalar, an x86 level
// the x86 levels up to it, and kNeon itself.
constexpr bool Includes(CpuLevel level, CpuLevel wanted) {
  if (wanted == CpuLevel::kScalar) return true;
  if (level == CpuLevel::kNeon || wanted == CpuLevel::kNeon) return level == wanted;
  return static_cast<int>(level) >= static_cast<int>(wanted);
}

// The level the kernels run at (see above).
CpuLevel SimdLevel();

inline bool AtLeast(CpuLevel level) { return Includes(SimdLevel(), level); }

// What the processor supports, ignoring ZRV_SIMD_LEVEL.
CpuLevel DetectedCpuLevel();

// The level a value of ZRV_SIMD_LEVEL names; false for null, empty or unknown text.
bool ParseCpuLevel(const char* text, CpuLevel* level);

// `detected` capped by the value `cap` of ZRV_SIMD_LEVEL (see above).
CpuLevel CappedLevel(CpuLevel detected, const char* cap);

// The name of a level as ZRV_SIMD_LEVEL spells it.
const char* CpuLevelName(CpuLevel level);

}  // namespace zrv

#endif  // ZRV_PLUGIN_COMMON_CPU_LEVEL_H_
