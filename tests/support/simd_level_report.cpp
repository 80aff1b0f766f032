// Part of every test program that runs the plug-in's own code in-process. Before the
// tests it says which SIMD level the kernels run at, and it fails the program when
// ZRV_SIMD_LEVEL names a level this processor has kernels for and another level is
// in force: a level run that quietly took another path would pass without testing
// the kernels it is named after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "common/cpu_level.h"

namespace zrv::testing {
namespace {

class SimdLevelReport : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* forced = std::getenv("ZRV_SIMD_LEVEL");
    std::cout << "[  level   ] " << CpuLevelName(SimdLevel()) << " (processor: " << CpuLevelName(DetectedCpuLevel())
              << ", ZRV_SIMD_LEVEL=" << (forced == nullptr ? "" : forced) << ")\n";
    CpuLevel named;
    if (!ParseCpuLevel(forced, &named)) return;
    if (Includes(DetectedCpuLevel(), named)) {
      EXPECT_EQ(CpuLevelName(SimdLevel()), std::string(CpuLevelName(named))) << "the forced level is not in force";
    }
#if defined(__aarch64__)
    // NEON is part of the AArch64 baseline: a neon run without NEON kernels tests none.
    if (named == CpuLevel::kNeon) {
      EXPECT_EQ(CpuLevelName(SimdLevel()), std::string("neon")) << "no NEON kernels in this build";
    }
#endif
  }
};

[[maybe_unused]] ::testing::Environment* const kReport = ::testing::AddGlobalTestEnvironment(new SimdLevelReport);

}  // namespace
}  // namespace zrv::testing
