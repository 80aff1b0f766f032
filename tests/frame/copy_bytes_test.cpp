// The plug-in's copy of bytes gives memcpy's bytes at every destination alignment,
// on both sides of the distances (modulo 4 KiB) that copy downward, and at every
// length about the vector sizes, the four-vector rounds and the switch at
// kDownwardCopyBytes, writing nothing outside the copy. The level runs repeat it
// with the kernels capped to SSE2 and to the portable path, and check that the
// level chose them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/copy_bytes.h"
#include "common/cpu_level.h"
#include "copy_forms.h"

namespace {

TEST(CopyBytesTest, GivesTheBytesOfMemcpy) {
  zrv::testing::ExpectCopiesLikeMemcpy({{"CopyBytes", zrv::CopyBytes}}, [](const char* to, const char* from) {
    return zrv::lowlevel::CopiesDownward(to, from, zrv::lowlevel::kDownwardCopyBytes);
  });
}

TEST(CopyBytesTest, TheLevelChoosesTheKernels) {
  const std::string name = zrv::ChosenCopyKernels().name;
  if (zrv::AtLeast(zrv::CpuLevel::kAvx2)) {
    EXPECT_EQ(name, "avx2");
  } else if (zrv::AtLeast(zrv::CpuLevel::kSse2)) {
    EXPECT_EQ(name, "sse2");
  } else {
    EXPECT_EQ(name, "plain");
  }
}

}  // namespace
