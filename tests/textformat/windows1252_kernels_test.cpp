// The Windows-1252 kernels of the running level held to their portable forms at
// every length up to a few vector widths and every offset, on inputs that end where
// their heap block ends (so that a read past the end shows under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_seed.h"
#include "textformat/windows1252_kernels.h"

namespace zrv::testing {
namespace {

TEST(Windows1252KernelsTest, ChosenFormsEqualThePortableOnes) {
  const ScopedTestSeed seed(20261239);
  std::mt19937_64 rng(seed.seed());
  static constexpr std::string_view kPieces[] = {
      "a", " ", "text of ASCII", "\xc3\xa9", "\xc3\xa9\xc3\xa0\xc2\xa0", "\xc2\x81", "\xc2\x80", "\xe2\x82\xac",
      "\xe2\x80\x9c", "\xc5\x92", "\xce\xb1\xce\xb2", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xc3", "\x80", "\xff",
      "\x93", "\x9d", "\xc3\xc3\xa9"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  const Windows1252Kernels& chosen = ChosenWindows1252Kernels();
  const Windows1252Kernels& scalar = ScalarWindows1252Kernels();
  for (int round = 0; round < 40; ++round) {
    std::string buffer;
    while (buffer.size() < 120) buffer += kPieces[pick(rng)];
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t length = 0; offset + length <= 104; ++length) {
        const auto in = std::make_unique<unsigned char[]>(length + 1);
        std::memcpy(in.get(), buffer.data() + offset, length);
        std::vector<unsigned char> a(3 * length + kWindows1252Slack), b(a.size());
        const size_t na = chosen.decode(in.get(), length, a.data());
        ASSERT_EQ(na, scalar.decode(in.get(), length, b.data()));
        ASSERT_EQ(std::memcmp(a.data(), b.data(), na), 0);
        for (int32_t mode : {kWindows1252Drop, kWindows1252QuestionMark, kWindows1252Reference}) {
          std::vector<unsigned char> c(length + kWindows1252Slack), d(c.size());
          size_t taken_c = 0, taken_d = 0;
          const size_t nc = chosen.encode(in.get(), length, mode, c.data(), &taken_c);
          ASSERT_EQ(nc, scalar.encode(in.get(), length, mode, d.data(), &taken_d)) << "mode " << mode;
          ASSERT_EQ(taken_c, taken_d);
          ASSERT_EQ(std::memcmp(c.data(), d.data(), nc), 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zrv::testing
