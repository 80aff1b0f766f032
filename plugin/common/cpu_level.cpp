#include "common/cpu_level.h"

#include <cstdlib>
#include <cstring>

namespace zrv {

CpuLevel DetectedCpuLevel() {
#if defined(ZRV_X86_KERNELS)
  __builtin_cpu_init();
  // Kernels on byte lanes need AVX-512BW, and VL for the 32-byte forms they finish
  // with; F alone is of no use to them.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    return CpuLevel::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return CpuLevel::kAvx2;
  return CpuLevel::kSse2;
#elif defined(ZRV_NEON_KERNELS)
  return CpuLevel::kNeon;
#else
  return CpuLevel::kScalar;
#endif
}

bool ParseCpuLevel(const char* text, CpuLevel* level) {
  if (text == nullptr) return false;
  constexpr CpuLevel kLevels[] = {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512,
                                  CpuLevel::kNeon};
  for (const CpuLevel candidate : kLevels) {
    if (std::strcmp(text, CpuLevelName(candidate)) == 0) {
      *level = candidate;
      return true;
    }
  }
  return false;
}

CpuLevel CappedLevel(CpuLevel detected, const char* cap) {
  CpuLevel named;
  if (!ParseCpuLevel(cap, &named)) return detected;
  if (named == CpuLevel::kScalar) return CpuLevel::kScalar;
  // A level of the other instruction set says nothing about this processor.
  const bool same_set = (named == CpuLevel::kNeon) == (detected == CpuLevel::kNeon);
  if (!same_set) return detected;
  return Includes(detected, named) ? named : detected;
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
    case CpuLevel::kNeon:
      return "neon";
  }
  return "scalar";
}

CpuLevel SimdLevel() {
  static const CpuLevel level = CappedLevel(DetectedCpuLevel(), std::getenv("ZRV_SIMD_LEVEL"));
  return level;
}

}  // namespace zrv
