// The CPU level the kernels run at: what ZRV_SIMD_LEVEL names, and that the level
// in force is the processor's own, capped by it. The suite runs this program with
// the variable set to each level, so a cap that does not take hold fails here.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/cpu_level.h"

namespace zrv {
namespace {

TEST(CpuLevelTest, ParsesEveryName) {
  const struct {
    const char* text;
    CpuLevel want;
  } cases[] = {
      {"scalar", CpuLevel::kScalar},
      {"sse2", CpuLevel::kSse2},
      {"avx2", CpuLevel::kAvx2},
      {"avx512", CpuLevel::kAvx512},
      {nullptr, CpuLevel::kAvx512},
      {"", CpuLevel::kAvx512},
      // Unknown names cap nothing rather than pick a level by guess.
      {"AVX2", CpuLevel::kAvx512},
      {"avx", CpuLevel::kAvx512},
      {"scalar ", CpuLevel::kAvx512},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCpuLevel(c.text), c.want) << (c.text == nullptr ? "(null)" : c.text);
  }
  for (const CpuLevel level : {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    EXPECT_EQ(ParseCpuLevel(CpuLevelName(level)), level);
  }
}

TEST(CpuLevelTest, TheProcessorsLevelCappedByTheSwitch) {
  const CpuLevel detected = DetectedCpuLevel();
  const CpuLevel cap = ParseCpuLevel(std::getenv("ZRV_SIMD_LEVEL"));
  const CpuLevel want = static_cast<int>(cap) < static_cast<int>(detected) ? cap : detected;
  EXPECT_EQ(SimdLevel(), want) << "detected " << CpuLevelName(detected) << ", cap " << CpuLevelName(cap);
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
  EXPECT_GE(static_cast<int>(detected), static_cast<int>(CpuLevel::kSse2)) << "SSE2 is part of the baseline";
#endif
}

}  // namespace
}  // namespace zrv
