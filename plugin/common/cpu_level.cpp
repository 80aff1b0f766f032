/*
 * Settles which vector kernels may run: the processor's detected level, which the environment
 * variable ZRV_SIMD_LEVEL can lower but not raise.
 */
#include "common/cpu_level.h"

#include <cstdlib>
#include <cstring>

namespace zrv {

CpuLevel DetectedCpuLevel() {
#if defined(ZRV_X86_KERNELS)
  // Fills in the feature data the checks below read, in case this runs before the runtime's own
  // constructors.
  __builtin_cpu_init();
  // Kernels on byte lanes need AVX-512BW, and VL for the 32-byte forms they finish
  // with; F alone is of no use to them.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    return CpuLevel::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return CpuLevel::kAvx2;
  return CpuLevel::kSse2;
#else
  return CpuLevel::kScalar;
#endif
}

CpuLevel ParseCpuLevel(const char* text) {
  if (text == nullptr) return CpuLevel::kAvx512;
  constexpr CpuLevel kLevels[] = {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512};
  for (const CpuLevel level : kLevels) {
    if (std::strcmp(text, CpuLevelName(level)) == 0) return level;
  }
  // Unknown text, "AVX2" in capitals included, sets no cap, just as an unset variable does.
  return CpuLevel::kAvx512;
}

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kScalar:
      return "scalar";
    case CpuLevel::kSse2:
      return "sse2";
    case CpuLevel::kAvx2:
      return "avx2";
    case CpuLevel::kAvx512:
      return "avx512";
  }
  return "scalar";
}

CpuLevel SimdLevel() {
  // Initialised once, even with concurrent first calls; later changes to the variable have no
  // effect.
  static const CpuLevel level = [] {
    const CpuLevel detected = DetectedCpuLevel();
    const CpuLevel cap = ParseCpuLevel(std::getenv("ZRV_SIMD_LEVEL"));
    // "avx2" on an AVX-512 processor gives kAvx2; "avx512" on an AVX2 one stays kAvx2.
    return static_cast<int>(cap) < static_cast<int>(detected) ? cap : detected;
  }();
  return level;
}

}  // namespace zrv
