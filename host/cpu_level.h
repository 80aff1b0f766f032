// The widest vector instructions the runtime's own kernels (its text conversions
// and its copies of large blocks) may use in this process: what the processor
// supports, capped by the environment variable ZRV_SIMD_LEVEL as the plug-in caps
// its kernels, so that one setting runs a whole process (zrv, a test program, a
// benchmark) at one level:
//
//   scalar  portable loops only
//   sse2    the 16-byte paths every x86-64 processor has
//   avx2    the 32-byte paths
//   avx512  as avx2 (the runtime has no wider kernels)
//   neon    the 16-byte paths of 64-bit ARM
//
// An unset, empty or unknown value caps nothing, and neither does a level of the
// other instruction set. The variable is read once, and the level holds for the
// life of the process. The runtime keeps this apart from the plug-in's own reading
// (plugin/common/cpu_level.h): the two are separate programs to the host, and the
// plug-in is loaded, not linked.
#ifndef ZRV_HOST_CPU_LEVEL_H_
#define ZRV_HOST_CPU_LEVEL_H_

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define ZRV_HOST_X86_KERNELS 1
// The runtime's AVX2 kernels also count bits and trailing zeros with the BMI1 and
// POPCNT instructions, which every AVX2 processor has; the level asks for all three.
#define ZRV_HOST_TARGET_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#endif

namespace zrv::host::internal {

// Ordered as the plug-in's levels: each x86 level includes the ones below it;
// kNeon stands beside them, above kScalar only.
enum class HostCpuLevel : int {
  kScalar = 0,
  kSse2 = 1,
  kAvx2 = 2,
  kAvx512 = 3,
  kNeon = 4,
};

// Whether `level` includes `wanted`.
constexpr bool Includes(HostCpuLevel level, HostCpuLevel wanted) {
  if (wanted == HostCpuLevel::kScalar) return true;
  if (level == HostCpuLevel::kNeon || wanted == HostCpuLevel::kNeon) return level == wanted;
  return static_cast<int>(level) >= static_cast<int>(wanted);
}

// What the processor supports, ignoring ZRV_SIMD_LEVEL.
HostCpuLevel DetectedHostCpuLevel();

// `detected` capped by the value `cap` of ZRV_SIMD_LEVEL (null for none).
HostCpuLevel CappedHostCpuLevel(HostCpuLevel detected, const char* cap);

// The level the runtime's kernels run at (see above).
HostCpuLevel HostSimdLevel();

inline bool HostAtLeast(HostCpuLevel wanted) { return Includes(HostSimdLevel(), wanted); }

}  // namespace zrv::host::internal

#endif  // ZRV_HOST_CPU_LEVEL_H_
