// Secure random strings through the host: sizes, tags and nil cases; the
// frequencies of 10^6 draws over alphabets of 1, 3, 62 and 256 bytes by a
// chi-square test; two calls that differ; and srand, which steers the table's
// random row, leaving this one alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

constexpr const char* kRandom = "SecureRandomBytesZRV";

class SecureRandomTest : public PluginTest {};

// The chi-square statistic of the byte counts of `s` over the `k` bytes of
// `alphabet`, failing the test for any byte outside it.
double ChiSquare(const std::string& s, const std::string& alphabet) {
  std::array<int64_t, 256> counts{};
  for (const char c : s) ++counts[static_cast<unsigned char>(c)];
  std::array<bool, 256> allowed{};
  for (const char c : alphabet) allowed[static_cast<unsigned char>(c)] = true;
  double chi = 0;
  const double expected = static_cast<double>(s.size());
  size_t distinct = 0;
  for (size_t c = 0; c < 256; ++c) distinct += allowed[c];
  for (size_t c = 0; c < 256; ++c) {
    if (!allowed[c]) {
      EXPECT_EQ(counts[c], 0) << "byte " << c << " is not in the alphabet";
      continue;
    }
    const double e = expected / static_cast<double>(distinct);
    const double d = static_cast<double>(counts[c]) - e;
    chi += d * d / e;
  }
  return chi;
}

TEST_F(SecureRandomTest, FrequenciesAreUniform) {
  std::string letters62;
  for (char c = 'a'; c <= 'z'; ++c) letters62 += c;
  for (char c = 'A'; c <= 'Z'; ++c) letters62 += c;
  for (char c = '0'; c <= '9'; ++c) letters62 += c;
  std::string all256;
  for (int c = 0; c < 256; ++c) all256 += static_cast<char>(c);
  struct Case {
    std::string alphabet;
    double limit;  // chi-square at p = 1e-6 for k - 1 degrees of freedom
  };
  const Case cases[] = {
      {"x", 0.0},             // one byte: every draw is it
      {"abcabc", 27.6},       // 3 distinct bytes, listed twice: 2 degrees of freedom
      {letters62, 129.0},     // 61 degrees of freedom
      {all256, 367.0},        // 255 degrees of freedom
      {"", 367.0},            // the empty alphabet: bytes 0..255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("alphabet of " + std::to_string(c.alphabet.size()) + " bytes");
    const StringResult r = CallString(kRandom, {1000000, c.alphabet.empty() ? Nil() : Text(c.alphabet)});
    ASSERT_TRUE(r.bytes.has_value());
    ASSERT_EQ(r.bytes->size(), 1000000u);
    EXPECT_EQ(r.encoding, c.alphabet.empty() ? EncodingNone : EncodingUTF8);
    EXPECT_LE(ChiSquare(*r.bytes, c.alphabet.empty() ? all256 : c.alphabet), c.limit);
  }
}

TEST_F(SecureRandomTest, TwoCallsDifferAndSrandChangesNothing) {
  const std::optional<std::string> first = CallBytes(kRandom, {64, Nil()});
  const std::optional<std::string> second = CallBytes(kRandom, {64, Nil()});
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(*first, *second);
  // After the same seed, the table's row repeats itself; this one does not.
  std::srand(42);
  const std::optional<std::string> afterSeed = CallBytes(kRandom, {64, Text("abcdef")});
  std::srand(42);
  const std::optional<std::string> afterSameSeed = CallBytes(kRandom, {64, Text("abcdef")});
  EXPECT_NE(afterSeed, afterSameSeed);
}

TEST_F(SecureRandomTest, NilCasesAndTags) {
  EXPECT_EQ(CallBytes(kRandom, {0, Nil()}), std::nullopt);
  EXPECT_EQ(CallBytes(kRandom, {-5, Text("ab")}), std::nullopt);
  const StringResult tagged = CallString(kRandom, {16, Tagged("01", EncodingASCII)});
  ASSERT_TRUE(tagged.bytes.has_value());
  EXPECT_EQ(tagged.encoding, EncodingASCII);
  EXPECT_EQ(tagged.bytes->find_first_not_of("01"), std::string::npos);
  EXPECT_EQ(CallBytes(kRandom, {3, Text("z")}), std::optional<std::string>("zzz"));
  // Single bytes of UTF-16 text form no UTF-16: raw bytes, as many as asked for.
  const StringResult wide = CallString(kRandom, {1000, Encoded("ab\u00e9", EncodingUTF16)});
  ASSERT_TRUE(wide.bytes.has_value());
  EXPECT_EQ(wide.encoding, EncodingNone);
  EXPECT_EQ(wide.bytes->size(), 1000u);
}

}  // namespace
}  // namespace zrv::testing
