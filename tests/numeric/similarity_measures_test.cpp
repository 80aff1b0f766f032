// The configurable similarity rows through the host, against worked examples and,
// bit for bit, against the plain models on random strings of every length class:
// across the word-wide paths (64 code points) and the window's steps, in small
// alphabets so that matches, swaps and shared prefixes are common, in several
// host encodings and with characters outside the Basic Multilingual Plane.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "similarity_measures_reference.h"
#include "test_seed.h"
#include "utf8.h"

namespace zrv::testing {
namespace {

using reference::UnitString;

constexpr const char* kJaroWinkler = "JaroWinklerSimilarityZRV";
constexpr const char* kEdit = "EditDistanceZRV";
constexpr const char* kNormalized = "NormalizedEditDistanceZRV";

::testing::AssertionResult SameDouble(double got, double want) {
  // Comparing bits is stricter than ==: 0.0 and -0.0 differ, while a not-a-number equals itself
  // when its bits match. The 17 digits in the message are enough to tell any two doubles apart.
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "got %.17g, want %.17g", got, want);
  return ::testing::AssertionFailure() << text;
}

// Each element is one code point, so lengths and distances in the models count code points,
// whatever encoding the host value is given later.
std::string Utf8(const UnitString& points) {
  std::string out;
  for (uint32_t c : points) reference::AppendUtf8(out, c);
  return out;
}

using SimilarityMeasuresTest = PluginTest;

TEST_F(SimilarityMeasuresTest, WorkedExamples) {
  struct Case {
    const char* a;
    const char* b;
    double jaroWinkler;  // weight 0.1
    int32_t levenshtein, osa;
  };
  // MARTHA and MARHTA share all 6 letters with one pair swapped, so Jaro is (1 + 1 + 5/6) / 3 =
  // 0.9444. The shared prefix MAR then adds 3 * 0.1 * (1 - 0.9444), which gives 0.9611. The swap
  // costs two substitutions in the plain distance but a single edit once swaps are allowed.
  const Case cases[] = {
      {"MARTHA", "MARHTA", 0.9611111111111111, 2, 1},
      {"DWAYNE", "DUANE", 0.84, 2, 2},
      {"DIXON", "DICKSONX", 0.8133333333333332, 4, 4},
      {"kitten", "sitting", 0.7460317460317460, 3, 3},
      {"ca", "abc", 0.0, 3, 3},  // no swap then edit
      {"abcd", "abdc", 0.9333333333333333, 2, 1},
      {"", "", 1.0, 0, 0},
      {"", "x", 0.0, 1, 1},
      {"a", "a", 1.0, 0, 0},
      {"\U0001F600x", "\U0001F601x", 0.6666666666666666, 1, 1},  // one code point apart, not two units
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // The expected values are rounded decimal literals, hence a tolerance here where other checks
    // compare bits.
    EXPECT_NEAR(CallDouble(kJaroWinkler, {Text(c.a), Text(c.b), 0.1}), c.jaroWinkler, 1e-15);
    EXPECT_EQ(CallInteger(kEdit, {Text(c.a), Text(c.b), false}), c.levenshtein);
    EXPECT_EQ(CallInteger(kEdit, {Text(c.a), Text(c.b), true}), c.osa);
    // These are byte lengths, good only for telling whether both strings are empty. That pair has
    // no length to divide by, and its normalized distance is 0.0.
    const size_t longer = std::max(std::string(c.a).size(), std::string(c.b).size());
    if (longer == 0) {
      EXPECT_TRUE(SameDouble(CallDouble(kNormalized, {Text(c.a), Text(c.b), true}), 0.0));
    }
  }
  // Three edits over the longer length, 7. In the next line one substitution and one insertion
  // over a length of 2 give 1.0.
  EXPECT_TRUE(SameDouble(CallDouble(kNormalized, {Text("kitten"), Text("sitting"), false}), 3.0 / 7.0));
  EXPECT_TRUE(SameDouble(CallDouble(kNormalized, {Text("\U0001F600"), Text("ab"), false}), 1.0));
  // Nil reads as empty.
  EXPECT_TRUE(SameDouble(CallDouble(kJaroWinkler, {Nil(), Nil(), 0.1}), 1.0));
  EXPECT_TRUE(SameDouble(CallDouble(kJaroWinkler, {Nil(), Text("a"), 0.1}), 0.0));
  EXPECT_EQ(CallInteger(kEdit, {Nil(), Text("abc"), false}), 3);
  EXPECT_TRUE(SameDouble(CallDouble(kNormalized, {Nil(), Nil(), false}), 0.0));
}

TEST_F(SimilarityMeasuresTest, PrefixWeightIsClamped) {
  // With weight 0.0 the shared prefix adds nothing, which leaves the plain Jaro value.
  const double jaro = CallDouble(kJaroWinkler, {Text("MARTHA"), Text("MARHTA"), 0.0});
  EXPECT_TRUE(SameDouble(jaro, reference::JaroWinklerWithWeight({'M', 'A', 'R', 'T', 'H', 'A'},
                                                                {'M', 'A', 'R', 'H', 'T', 'A'}, 0.0)));
  struct Case {
    double given, used;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Weights are held to 0..0.25, and a not-a-number falls back to 0.1. With at most four prefix
  // characters counted, 0.25 makes the largest factor 4 * 0.25 = 1, so the bonus can close the gap
  // to 1.0 but not pass it. The last case, 0.15, lies inside the range and must come through
  // unchanged.
  for (const Case c : {Case{-1.0, 0.0}, Case{-inf, 0.0}, Case{0.25, 0.25}, Case{0.3, 0.25}, Case{inf, 0.25},
                       Case{nan, 0.1}, Case{0.15, 0.15}}) {
    SCOPED_TRACE(c.given);
    EXPECT_TRUE(SameDouble(CallDouble(kJaroWinkler, {Text("MARTHA"), Text("MARHTA"), c.given}),
                           CallDouble(kJaroWinkler, {Text("MARTHA"), Text("MARHTA"), c.used})));
  }
  // Four shared leading code points at most, and never past 1.0.
  EXPECT_TRUE(SameDouble(CallDouble(kJaroWinkler, {Text("abcdefgh"), Text("abcdefgx"), 0.25}),
                         reference::JaroWinklerWithWeight({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
                                                          {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'x'}, 0.25)));
}

TEST_F(SimilarityMeasuresTest, MatchThePlainModelsOnRandomStrings) {
  const ScopedTestSeed seed(20261234);
  std::mt19937_64 rng(seed.seed());
  struct Alphabet {
    std::vector<char32_t> characters;
    uint32_t encoding;
  };
  const Alphabet alphabets[] = {
      {{'a', 'b'}, EncodingUTF8},
      {{'a', 'b', 'c', 'd'}, EncodingUTF16},
      {{'a', 'b', 'c', U'\u00e9', U'\u20ac'}, EncodingUTF8},
      {{'x', U'\U0001F600', U'\U0001F601', U'\u4e00'}, EncodingUTF16},
      {{'a', 'e', 'i', 'o', 'u', 'n', 's', 't', 'r', 'l', ' '}, EncodingUTF8},
  };
  // The values 63, 64, 65 and 127, 128, 129 sit on both sides of one and two 64-bit words; 0 to 5
  // cover empty and very short strings.
  const size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 31, 63, 64, 65, 100, 127, 128, 129, 200, 300, 700};
  for (int round = 0; round < 400; ++round) {
    const Alphabet& alphabet = alphabets[static_cast<size_t>(rng() % std::size(alphabets))];
    const size_t la = lengths[static_cast<size_t>(rng() % std::size(lengths))];
    // The other string is near in length most of the time, as pairs compared are.
    size_t lb = static_cast<size_t>(rng() % 4) == 0 ? lengths[static_cast<size_t>(rng() % std::size(lengths))] : la + static_cast<size_t>(rng() % 5);
    // The guard keeps the unsigned length from wrapping, since at most 2 is taken from at least 3.
    // For a near pair with la = 64, lb ends up between 62 and 68.
    if (lb > 2) lb -= static_cast<size_t>(rng() % 3);
    UnitString a, b;
    for (size_t i = 0; i < la; ++i) a.push_back(alphabet.characters[static_cast<size_t>(rng() % alphabet.characters.size())]);
    // Starting from a copy of a keeps the pair similar, with long common runs. Padding uses 'z',
    // which is in none of the alphabets, so a padded position matches nothing unless the loop
    // below replaces it.
    b = a;
    b.resize(lb, 'z');
    for (size_t i = 0; i < lb; ++i) {
      // About one position in five is redrawn, sometimes with the character it already had, so the
      // number of edits is not known here and has to come from the models.
      if (static_cast<size_t>(rng() % 5) == 0) b[i] = alphabet.characters[static_cast<size_t>(rng() % alphabet.characters.size())];
    }
    // Gives 0.00 to 0.25 in steps of 0.01, all within the accepted range, so clamping plays no
    // part in this comparison.
    const double weight = static_cast<double>(static_cast<size_t>(rng() % 26)) / 100.0;
    SCOPED_TRACE(Utf8(a) + " / " + Utf8(b));
    const host::Value ha = Encoded(Utf8(a), alphabet.encoding);
    const host::Value hb = Encoded(Utf8(b), alphabet.encoding);
    EXPECT_TRUE(SameDouble(CallDouble(kJaroWinkler, {ha, hb, weight}), reference::JaroWinklerWithWeight(a, b, weight)));
    const int levenshtein = reference::Levenshtein(a, b);
    // This model counts a swap of neighbours as one edit, so it pairs with the calls that pass
    // true; Levenshtein pairs with those that pass false.
    const int osa = reference::EditDistance(a, b);
    EXPECT_EQ(CallInteger(kEdit, {ha, hb, false}), levenshtein);
    EXPECT_EQ(CallInteger(kEdit, {ha, hb, true}), osa);
    // la and lb count code points, the unit the distances use. Two empty strings are treated apart
    // below, because 0 / 0 would give a not-a-number.
    const double longer = static_cast<double>(std::max(la, lb));
    EXPECT_TRUE(SameDouble(CallDouble(kNormalized, {ha, hb, true}), longer == 0 ? 0.0 : osa / longer));
    EXPECT_TRUE(SameDouble(CallDouble(kNormalized, {ha, hb, false}), longer == 0 ? 0.0 : levenshtein / longer));
  }
}

TEST_F(SimilarityMeasuresTest, LongStringsTakeMemoryLinearInTheirLength) {
  // 100,000 code points each: a matrix would need 40 GB; the measures need a few MB.
  std::string a(100000, 'a');
  std::string b = a;
  for (size_t i = 0; i < b.size(); i += 997) b[i] = 'b';
  // The division rounds up to count the changed positions 0, 997, ..., 99700: (100000 + 996) / 997
  // = 101. Every 'b' needs an edit of its own because a holds none, and swaps cannot help, so both
  // distances equal this count.
  const int32_t changed = static_cast<int32_t>((b.size() + 996) / 997);
  EXPECT_EQ(CallInteger(kEdit, {Text(a), Text(b), false}), changed);
  EXPECT_EQ(CallInteger(kEdit, {Text(a), Text(b), true}), changed);
  // The first characters differ, so no prefix bonus applies. With 99,899 of 100,000 characters
  // matching, Jaro alone is about 0.9993.
  EXPECT_GT(CallDouble(kJaroWinkler, {Text(a), Text(b), 0.1}), 0.99);
}

}  // namespace
}  // namespace zrv::testing
