/*
 * Finds the widest vector level by asking the processor first, then letting the environment lower
 * that answer, and caches the outcome on first use.
 */
#include "cpu_level.h"

#include <cstdlib>
#include <string_view>

namespace zrv::host::internal {

HostCpuLevel DetectedHostCpuLevel() {
#if defined(ZRV_HOST_X86_KERNELS)
  // Must precede the feature queries, which may run from a static initializer before the CPU data
  // is set up.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt")) {
    // Nested so that kAvx512 also guarantees BMI and POPCNT, as Includes assumes.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl")) {
      return HostCpuLevel::kAvx512;
    }
    return HostCpuLevel::kAvx2;
  }
  return HostCpuLevel::kSse2;
#elif defined(__aarch64__) && defined(__ARM_NEON)
  return HostCpuLevel::kNeon;
#else
  return HostCpuLevel::kScalar;
#endif
}

HostCpuLevel CappedHostCpuLevel(HostCpuLevel detected, const char* cap) {
  if (cap == nullptr) return detected;
  constexpr struct {
    std::string_view name;
    HostCpuLevel level;
  } kNames[] = {{"scalar", HostCpuLevel::kScalar}, {"sse2", HostCpuLevel::kSse2}, {"avx2", HostCpuLevel::kAvx2},
                {"avx512", HostCpuLevel::kAvx512}, {"neon", HostCpuLevel::kNeon}};
  const std::string_view text(cap);
  for (const auto& entry : kNames) {
    // Exact, case-sensitive match: "AVX2" caps nothing.
    if (entry.name != text) continue;
    // Handled before the set test, which would ignore "scalar" on a kNeon processor.
    if (entry.level == HostCpuLevel::kScalar) return HostCpuLevel::kScalar;
    // A level of the other instruction set says nothing about this processor.
    const bool same_set = (entry.level == HostCpuLevel::kNeon) == (detected == HostCpuLevel::kNeon);
    if (!same_set) return detected;
    // Only lowers: with kAvx2 detected, "sse2" gives kSse2 but "avx512" leaves kAvx2.
    return Includes(detected, entry.level) ? entry.level : detected;
  }
  return detected;
}

HostCpuLevel HostSimdLevel() {
  // Initialized once even if threads race here.
  static const HostCpuLevel level = CappedHostCpuLevel(DetectedHostCpuLevel(), std::getenv("ZRV_SIMD_LEVEL"));
  return level;
}

}  // namespace zrv::host::internal
