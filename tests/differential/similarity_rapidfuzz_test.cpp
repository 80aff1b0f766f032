// The configurable similarity rows against rapidfuzz-cpp, compiled in from the
// copy of its single header beside the repository (../shared/peers/rapidfuzz):
// jaro_winkler_similarity with the row's weight, levenshtein_distance and
// osa_distance, and their normalised forms, on the same code points, bit for bit.
// Pairs of every length class from 1 to 10,000, random and from real name lists.
// Without the header (a fresh clone) the test says so and skips.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "test_seed.h"
#include "utf8.h"

#if defined(ZRV_HAVE_RAPIDFUZZ)
#include "rapidfuzz_amalgamated.hpp"
#endif

namespace zrv::testing {
namespace {

#if defined(ZRV_HAVE_RAPIDFUZZ)

using Points = std::u32string;

std::string Utf8(const Points& points) {
  std::string out;
  for (char32_t c : points) reference::AppendUtf8(out, c);
  return out;
}

::testing::AssertionResult SameDouble(double got, double want) {
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "got %.17g, want %.17g", got, want);
  return ::testing::AssertionFailure() << text;
}

class SimilarityRapidfuzzTest : public PluginTest {
 protected:
  void Compare(const Points& a, const Points& b, double weight) {
    SCOPED_TRACE(Utf8(a).substr(0, 200) + " / " + Utf8(b).substr(0, 200));
    const host::Value ha = Text(Utf8(a));
    const host::Value hb = Text(Utf8(b));
    EXPECT_TRUE(SameDouble(CallDouble("JaroWinklerSimilarityZRV", {ha, hb, weight}),
                           rapidfuzz::jaro_winkler_similarity(a, b, weight)));
    EXPECT_EQ(CallInteger("EditDistanceZRV", {ha, hb, false}),
              static_cast<int32_t>(rapidfuzz::levenshtein_distance(a, b)));
    EXPECT_EQ(CallInteger("EditDistanceZRV", {ha, hb, true}), static_cast<int32_t>(rapidfuzz::osa_distance(a, b)));
    EXPECT_TRUE(SameDouble(CallDouble("NormalizedEditDistanceZRV", {ha, hb, false}),
                           rapidfuzz::levenshtein_normalized_distance(a, b)));
    EXPECT_TRUE(SameDouble(CallDouble("NormalizedEditDistanceZRV", {ha, hb, true}),
                           rapidfuzz::osa_normalized_distance(a, b)));
  }
};

TEST_F(SimilarityRapidfuzzTest, RandomPairsOfEveryLength) {
  const ScopedTestSeed seed(20261235);
  std::mt19937_64 rng(seed.seed());
  const std::vector<char32_t> alphabets[] = {
      {'a', 'b'},
      {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
      {'a', U'\u00e9', U'\u4e00', U'\U0001F600', ' '},
  };
  const size_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 9, 16, 30, 63, 64, 65, 70, 100, 128, 129, 200, 500, 1000, 2000, 10000};
  for (const size_t length : lengths) {
    const int rounds = length >= 2000 ? 3 : 25;
    for (int round = 0; round < rounds; ++round) {
      const std::vector<char32_t>& alphabet = alphabets[static_cast<size_t>(rng() % std::size(alphabets))];
      Points a, b;
      for (size_t i = 0; i < length; ++i) a.push_back(alphabet[static_cast<size_t>(rng() % alphabet.size())]);
      b = a;
      // A typo every few characters, and now and then a length of its own.
      for (size_t i = 0; i < b.size(); ++i) {
        if (static_cast<size_t>(rng() % 8) == 0) b[i] = alphabet[static_cast<size_t>(rng() % alphabet.size())];
        if (static_cast<size_t>(rng() % 40) == 0) std::swap(b[i], b[(i + 1) % b.size()]);
      }
      if (static_cast<size_t>(rng() % 3) == 0) b.resize(length + static_cast<size_t>(rng() % 7), 'q');
      if (static_cast<size_t>(rng() % 3) == 0 && b.size() > 2) b.erase(0, static_cast<size_t>(rng() % 3));
      Compare(a, b, static_cast<double>(static_cast<size_t>(rng() % 26)) / 100.0);
    }
  }
}

TEST_F(SimilarityRapidfuzzTest, NameLists) {
  // Real names: the accounts and groups of this machine and the words of its licence texts.
  std::vector<Points> names;
  for (const char* path : {"/etc/passwd", "/etc/group", "/usr/share/common-licenses/GPL-3"}) {
    std::ifstream in(path);
    std::string word;
    while (in >> word && names.size() < 400) {
      Points p;
      for (const char c : word.substr(0, word.find(':'))) p.push_back(static_cast<unsigned char>(c));
      if (!p.empty()) names.push_back(p);
    }
  }
  ASSERT_FALSE(names.empty());
  for (size_t i = 0; i + 1 < names.size(); ++i) Compare(names[i], names[i + 1], 0.1);
}

#else

TEST(SimilarityRapidfuzzTest, NeedsTheHeader) {
  GTEST_SKIP() << "rapidfuzz-cpp's header is not in ../shared/peers/rapidfuzz: not compared";
}

#endif

}  // namespace
}  // namespace zrv::testing
