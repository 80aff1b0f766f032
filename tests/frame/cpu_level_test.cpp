// The CPU level the kernels run at: what ZRV_SIMD_LEVEL names, and that the level
// in force is the processor's own, capped by it. The suite runs this program with
// the variable set to each level, so a cap that does not take hold fails here.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/cpu_level.h"

namespace zrv {
namespace {

TEST(CpuLevelTest, ParsesEveryName) {
  for (const CpuLevel level :
       {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512, CpuLevel::kNeon}) {
    CpuLevel parsed = CpuLevel::kAvx512;
    EXPECT_TRUE(ParseCpuLevel(CpuLevelName(level), &parsed)) << CpuLevelName(level);
    EXPECT_EQ(parsed, level);
  }
  // Unknown names name nothing rather than a level picked by guess.
  for (const char* text : {static_cast<const char*>(nullptr), "", "AVX2", "avx", "scalar ", "Neon"}) {
    CpuLevel parsed = CpuLevel::kSse2;
    EXPECT_FALSE(ParseCpuLevel(text, &parsed)) << (text == nullptr ? "(null)" : text);
  }
}

TEST(CpuLevelTest, CapsWithinOneInstructionSet) {
  const struct {
    CpuLevel detected;
    const char* cap;
    CpuLevel want;
  } cases[] = {
      {CpuLevel::kAvx2, nullptr, CpuLevel::kAvx2},      {CpuLevel::kAvx2, "bogus", CpuLevel::kAvx2},
      {CpuLevel::kAvx2, "scalar", CpuLevel::kScalar},   {CpuLevel::kAvx2, "sse2", CpuLevel::kSse2},
      {CpuLevel::kAvx2, "avx512", CpuLevel::kAvx2},     {CpuLevel::kAvx2, "neon", CpuLevel::kAvx2},
      {CpuLevel::kSse2, "avx2", CpuLevel::kSse2},       {CpuLevel::kNeon, "neon", CpuLevel::kNeon},
      {CpuLevel::kNeon, "scalar", CpuLevel::kScalar},   {CpuLevel::kNeon, "avx2", CpuLevel::kNeon},
      {CpuLevel::kNeon, nullptr, CpuLevel::kNeon},      {CpuLevel::kScalar, "neon", CpuLevel::kScalar},
      {CpuLevel::kScalar, "sse2", CpuLevel::kScalar},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CappedLevel(c.detected, c.cap), c.want)
        << CpuLevelName(c.detected) << " capped by " << (c.cap == nullptr ? "(null)" : c.cap);
  }
  EXPECT_FALSE(Includes(CpuLevel::kNeon, CpuLevel::kSse2));
  EXPECT_FALSE(Includes(CpuLevel::kAvx512, CpuLevel::kNeon));
  EXPECT_TRUE(Includes(CpuLevel::kNeon, CpuLevel::kScalar));
}

TEST(CpuLevelTest, TheProcessorsLevelCappedByTheSwitch) {
  const CpuLevel detected = DetectedCpuLevel();
  EXPECT_EQ(SimdLevel(), CappedLevel(detected, std::getenv("ZRV_SIMD_LEVEL"))) << "detected " << CpuLevelName(detected);
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
  EXPECT_TRUE(Includes(detected, CpuLevel::kSse2)) << "SSE2 is part of the baseline";
#elif defined(__aarch64__)
  EXPECT_EQ(detected, CpuLevel::kNeon) << "NEON is part of the baseline";
  CpuLevel forced;
  if (ParseCpuLevel(std::getenv("ZRV_SIMD_LEVEL"), &forced) && forced == CpuLevel::kNeon) {
    EXPECT_EQ(SimdLevel(), CpuLevel::kNeon) << "a neon run takes the NEON kernels";
  }
#endif
}

}  // namespace
}  // namespace zrv
