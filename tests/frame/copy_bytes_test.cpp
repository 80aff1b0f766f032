// The plug-in's copy of bytes: its downward forms and CopyBytes give memcpy's bytes
// at every destination alignment, on both sides of the distances (modulo 4 KiB)
// that copy downward, and at every length about the vector sizes, the four-vector
// rounds and the switch at kDownwardCopyBytes, writing nothing outside the copy.
// The level runs repeat it with CopyBytes capped to SSE2 and to the portable path.
#include <gtest/gtest.h>

#include <vector>

#include "common/copy_bytes.h"
#include "common/cpu_level.h"
#include "copy_forms.h"

namespace {

TEST(CopyBytesTest, EveryFormGivesTheBytesOfMemcpy) {
  std::vector<zrv::testing::CopyForm> forms = {{"SSE2", zrv::CopyDownSse2}, {"CopyBytes", zrv::CopyBytes}};
  if (zrv::Includes(zrv::DetectedCpuLevel(), zrv::CpuLevel::kAvx2)) forms.push_back({"AVX2", zrv::CopyDownAvx2});
  zrv::testing::ExpectCopiesLikeMemcpy(
      forms, [](const char* to, const char* from) { return zrv::CopiesDownward(to, from, zrv::kDownwardCopyBytes); });
}

}  // namespace
