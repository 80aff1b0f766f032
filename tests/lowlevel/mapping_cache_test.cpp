// The kept-mapping cache both sides use, in both its fits: which kept mapping serves
// a request and with how many bytes, what a kept mapping holds when handed out
// again, the bound on kept mappings, and what is kept past the held bound (lazily
// freed where the system can, else nothing).
#include "lowlevel/mapping_cache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "page_forms.h"

namespace {

using zrv::lowlevel::kPageBytes;
using zrv::lowlevel::MappingCache;
using zrv::lowlevel::Pages;
using Fit = MappingCache::Fit;

constexpr size_t kMiB = size_t{1} << 20;

class MappingCacheTest : public ::testing::TestWithParam<Fit> {
 protected:
  ~MappingCacheTest() override { cache_.Release(); }
  MappingCache cache_{2, GetParam()};
};

TEST_P(MappingCacheTest, AKeptMappingServesARequestUpToTwiceAsSmall) {
  const Pages first = cache_.Take(4 * kMiB, false);
  ASSERT_NE(first.base, nullptr);
  EXPECT_EQ(first.length, MappingCache::LengthFor(4 * kMiB));
  std::memset(first.base, 0x5A, 4 * kMiB);
  cache_.GiveBack(first);
  EXPECT_EQ(cache_.kept_mappings(), 1u);
  EXPECT_EQ(cache_.kept_bytes(), first.length);

  // Smaller than half: a fresh mapping; the large one stays for its own size.
  const Pages small = cache_.Take(kMiB, false);
  ASSERT_NE(small.base, nullptr);
  EXPECT_NE(small.base, first.base);
  EXPECT_EQ(cache_.kept_mappings(), 1u);
  MappingCache::Unmap(small);

  // Half the size and a little more: the kept one, whole or trimmed to the request.
  const size_t bytes = 2 * kMiB + 100;
  const Pages again = cache_.Take(bytes, false);
  EXPECT_EQ(again.base, first.base);
  EXPECT_EQ(again.length, GetParam() == Fit::kAtLeast ? first.length : MappingCache::LengthFor(bytes));
  EXPECT_EQ(again.base[0], 0x5A) << "not zeroed unless asked";
  EXPECT_EQ(cache_.kept_mappings(), 0u);
  std::memset(again.base, 0x33, bytes);
  cache_.GiveBack(again);

  const Pages zeroed = cache_.Take(bytes, true);
  ASSERT_EQ(zeroed.base, first.base);
  for (size_t i = 0; i < bytes; i += 4093) ASSERT_EQ(zeroed.base[i], 0) << i;
  EXPECT_EQ(zeroed.base[bytes - 1], 0);
  MappingCache::Unmap(zeroed);
}

TEST_P(MappingCacheTest, KeepsAtMostItsLimitTheMostRecentFirst) {
  Pages taken[3];
  for (Pages& pages : taken) {
    pages = cache_.Take(kMiB, false);
    ASSERT_NE(pages.base, nullptr);
  }
  for (const Pages& pages : taken) cache_.GiveBack(pages);
  EXPECT_EQ(cache_.kept_mappings(), 2u);
  EXPECT_EQ(cache_.held_bytes(), cache_.kept_bytes());
  EXPECT_EQ(cache_.Take(kMiB, false).base, taken[2].base) << "the latest released is served first";
  MappingCache::Unmap(taken[2]);
  cache_.Release();
  EXPECT_EQ(cache_.kept_mappings(), 0u);
  EXPECT_EQ(cache_.kept_bytes(), 0u);
}

TEST_P(MappingCacheTest, PastTheHeldBoundOnlyARecurringSizeIsKeptAndOnlyLazily) {
  const size_t huge = MappingCache::kHeldLimitBytes + 40 * kMiB;
  cache_.GiveBack(cache_.Take(huge, false));
  EXPECT_EQ(cache_.kept_mappings(), 0u) << "a size not seen before";
  const Pages twice = cache_.Take(huge + kPageBytes, false);
  ASSERT_NE(twice.base, nullptr);
  cache_.GiveBack(twice);
  EXPECT_EQ(cache_.held_bytes(), 0u);
  if (zrv::testing::FreesLazily(zrv::lowlevel::SystemPages())) {
    EXPECT_EQ(cache_.kept_mappings(), 1u);
    const Pages again = cache_.Take(huge, true);
    EXPECT_EQ(again.base, twice.base);
    EXPECT_EQ(again.base[huge / 2], 0);
    MappingCache::Unmap(again);
  } else {
    EXPECT_EQ(cache_.kept_mappings(), 0u) << "nothing can be kept past the bound";
  }
}

TEST_P(MappingCacheTest, RefusesWhatNoBufferCanBe) {
  EXPECT_EQ(cache_.Take(MappingCache::kLargestRequest + 1, false).base, nullptr);
  EXPECT_EQ(cache_.Take(SIZE_MAX, true).base, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fits, MappingCacheTest, ::testing::Values(Fit::kAtLeast, Fit::kExact),
                         [](const ::testing::TestParamInfo<Fit>& param_info) {
                           return param_info.param == Fit::kAtLeast ? std::string("AtLeast") : std::string("Exact");
                         });

}  // namespace
