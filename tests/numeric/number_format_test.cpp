// The number texts, called through the host as a host program calls them, and
// compared with plain snprintf models over many doubles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "number_format_reference.h"
#include "numeric/number_format.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The seed of every random double here; printed by each test that uses it.
constexpr uint64_t kSeed = 20261224;

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Doubles that reach the formatters' different paths, drawn in turn from these
// kinds: uniform bit patterns (every exponent, subnormals, infinities and
// not-a-number included), whole numbers of every size, halves and other short
// binary fractions (ties for rounding), neighbours of powers of ten, runs of 9s,
// values around 2^-46 (below it the 99 decimals are rounded) and around half of
// 10^-99 (below it the fixed text is all zeros), numbers with 13 to 17 integer
// digits (where the cut drops the point), numbers as programs print them (a few
// decimals, magnitudes 10^-16 to 10^20), and odd multiples of 2^-90 to 2^-125,
// whose exact expansions have 90 to 125 decimals (the formatters switch paths at 99
// and at 120).
class TrialDoubles {
 public:
  explicit TrialDoubles(uint64_t seed) : rng_(seed) {}

  double Next() {
    const double d = Draw(kind_);
    kind_ = (kind_ + 1) % kKinds;
    return (rng_() & 1) != 0 ? -d : d;
  }

 private:
  static constexpr int kKinds = 11;

  double Draw(int kind) {
    std::uniform_int_distribution<int> small(0, 60);
    switch (kind) {
      case 0:
      case 1:
        return FromBits(rng_());
      case 2: {  // whole numbers below 2^0 .. 2^64
        const int bits = small(rng_) + 4;
        return static_cast<double>(rng_() >> (64 - bits));
      }
      case 3: {  // m / 2^n for a short m: halves, quarters, ... exact ties
        const double m = static_cast<double>(rng_() >> (64 - 1 - small(rng_) % 20));
        return std::ldexp(m, -(small(rng_) % 30));
      }
      case 4: {  // a few units of the last place around 10^k
        std::uniform_int_distribution<int> k(-320, 308);
        std::uniform_int_distribution<int> step(-3, 3);
        double d = std::pow(10.0, k(rng_));
        for (int s = step(rng_); s != 0; s += s > 0 ? -1 : 1) d = std::nextafter(d, s > 0 ? kInf : 0.0);
        return d;
      }
      case 5: {  // runs of 9s: 0.999..., 99.99..., 9.99e-7 and so on
        std::uniform_int_distribution<int> nines(1, 18);
        std::uniform_int_distribution<int> k(-110, 20);
        return (1.0 - std::pow(10.0, -nines(rng_))) * std::pow(10.0, k(rng_));
      }
      case 6: {  // around 2^-46, where the fixed text stops being exact
        std::uniform_real_distribution<double> scale(0.25, 4.0);
        return std::ldexp(scale(rng_), -46);
      }
      case 7: {  // around half of 10^-99
        std::uniform_real_distribution<double> scale(0.9, 1.1);
        return 5e-100 * scale(rng_);
      }
      case 8: {  // 13 to 17 integer digits, with decimals where the double has them
        std::uniform_real_distribution<double> k(12.0, 17.0);
        return std::pow(10.0, k(rng_));
      }
      case 9: {
        std::uniform_real_distribution<double> k(-16.0, 20.0);
        std::uniform_int_distribution<int> places(0, 10);
        const double scale = std::pow(10.0, places(rng_));
        const double d = std::pow(10.0, k(rng_));
        const double rounded = std::round(d * scale) / scale;
        return rounded != 0 ? rounded : d;
      }
      default: {
        std::uniform_int_distribution<int> k(90, 125);
        const auto m = static_cast<double>((rng_() >> (11 + small(rng_) % 50)) | 1);
        return std::ldexp(m, -k(rng_));
      }
    }
  }

  std::mt19937_64 rng_;
  int kind_ = 0;
};

void PrintSeed() { std::cout << "[   seed   ] " << kSeed << "\n"; }

std::string Repeat(char c, size_t n) { return std::string(n, c); }

class NumberFormatTest : public PluginTest {
 protected:
  std::optional<std::string> Str(double d) { return CallBytes("StrZRV", {d}); }
  std::optional<std::string> Scientific(double d, int32_t digits) {
    return CallBytes("ScientificStrZRV", {d, digits});
  }
};

TEST_F(NumberFormatTest, StrShortensTheFixedText) {
  struct Case {
    double d;
    std::string want;
  };
  const Case cases[] = {
      {1.5, "1.50"},
      {0.1, "0.10"},
      {0.7, "0.69"},  // 0.699999999999999 after the cut: truncated, not rounded
      {0.3, "0.29"},
      {1.0 / 3.0, "0.3"},
      {2.0 / 3.0, "0.6"},
      {2.675, "2.6749"},
      {100, "100.0"},
      {42, "42.0"},
      {-42, "-42.0"},
      {1024, "1024.0"},
      {33, "33.0"},  // the point and the final 0 differ
      {333, "333.0"},
      {3333, "3333.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123.456, "123.4560"},
      {0.05, "0.050"},
      {1e-7, "0.00000009"},
      {1e20, "100000000000000000000.0"},             // one character other than 0
      {123456789012345.6, "123456789012345.5"},      // 14 such characters: one decimal
      {-123456789012345.6, "-123456789012345"},      // 15 with the sign: no point
      {12345678911234.5, "12345678911234.5"},        // 14
      {-12345678911234.5, "-12345678911234"},        // 15 with the sign
      {12345678901234.5, "12345678901234.50"},       // 13: the 0 does not count
      {1000000.123456789, "1000000.12345678894780"},
      {1e-99, "0." + Repeat('0', 98) + "1"},         // 101 characters
      {1e-100, "0.0"},
      {4.9e-100, "0.0"},                             // below half of 10^-99
      {-4.9e-100, "-0.0"},
      {5.1e-100, "0." + Repeat('0', 98) + "1"},
      {DBL_TRUE_MIN, "0.0"},
      {-DBL_MIN, "-0.0"},
      {DBL_MAX, reference::Fixed99(DBL_MAX).substr(0, 309)},  // every integer digit, no point
      {18446744073709549568.0, "18446744073709549568"},       // the last double below 2^64
      {18446744073709551616.0, "18446744073709551616"},       // 2^64
      {std::ldexp(1.0, -99), "0." + Repeat('0', 29) + "157772181044202"},  // 99 exact decimals
      {std::ldexp(1.0, -100), "0." + Repeat('0', 30) + "78886090522101"},  // rounded at the 99th
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "nan"},
      {-kNaN, "-nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.d), c.want) << "d = " << reference::Fixed99(c.d);
  }
  EXPECT_EQ(CallString("StrZRV", {1.5}).encoding, static_cast<uint32_t>(EncodingASCII));
}

// A text that lost its point in the cut is a whole number: its last digits are the
// magnitude, and equal ones at the end are no run of decimals to shorten.
TEST_F(NumberFormatTest, StrKeepsEveryDigitOfTheIntegerPart) {
  struct Case {
    double d;
    std::string want;
  };
  const Case cases[] = {
      {12345678912345644.0, "12345678912345644"},
      {1111111111111111.0, "1111111111111111"},
      {-1111111111111111.0, "-1111111111111111"},
      {222222222222222.0, "222222222222222"},  // 15 digits: the cut drops the point
      {99999999999999999999.0, "100000000000000000000.0"},
      {1e16 + 2, "10000000000000002.0"},  // only two characters other than 0
      {1e15 + 0.5, "1000000000000000.50"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.d), c.want) << "d = " << reference::Fixed99(c.d);
  }
}

TEST_F(NumberFormatTest, StrMatchesTheModel) {
  PrintSeed();
  TrialDoubles doubles(kSeed);
  for (int i = 0; i < 1'000'000; ++i) {
    const double d = doubles.Next();
    const std::string want = reference::Str(d);
    const std::optional<std::string> got = Str(d);
    ASSERT_EQ(got, want) << "d = " << reference::Fixed99(d) << " (trial " << i << ")";
  }
}

TEST_F(NumberFormatTest, ScientificWritesTheExponentText) {
  struct Case {
    double d;
    int32_t digits;
    std::string want;
  };
  const Case cases[] = {
      {1234.5678, 2, "1.23e+03"},
      {0.0, 3, "0.000e+00"},
      {-0.0, 2, "-0.00e+00"},
      {-1.5, 0, "-2e+00"},
      {2.5, 0, "2e+00"},  // an exact tie goes to the even digit
      {1e-10, 4, "1.0000e-10"},
      {9.96, 1, "1.0e+01"},
      {1234.5678, 0, "1e+03"},
      {1e300, 2, "1.00e+300"},
      {DBL_TRUE_MIN, 3, "4.941e-324"},
      {0.1, 17, "1.00000000000000006e-01"},
      {kInf, 3, "inf"},
      {-kInf, 0, "-inf"},
      {kNaN, 3, "nan"},
      {-kNaN, 3, "-nan"},
      // Fewer than no decimals count as none.
      {1234.5678, -1, "1e+03"},
      {-1.5, INT32_MIN, "-2e+00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scientific(c.d, c.digits), c.want) << c.d << " with " << c.digits;
  }
  EXPECT_EQ(CallString("ScientificStrZRV", {1.5, int32_t{3}}).encoding,
            static_cast<uint32_t>(EncodingASCII));
}

TEST_F(NumberFormatTest, ScientificCutsAfter498Characters) {
  EXPECT_EQ(Scientific(1.0, 492), "1." + Repeat('0', 492) + "e+00");  // 498: whole
  EXPECT_EQ(Scientific(1.0, 493), "1." + Repeat('0', 493) + "e+0");   // the last digit goes
  EXPECT_EQ(Scientific(1.0, 600), "1." + Repeat('0', 496));
  EXPECT_EQ(Scientific(-1.0, 600), "-1." + Repeat('0', 495));
  // A three-digit exponent: 2^400 is 2.58...e+120.
  const std::optional<std::string> whole = Scientific(std::ldexp(1.0, 400), 491);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), 498u);
  EXPECT_EQ(whole->substr(489), "0000e+120");
  EXPECT_EQ(Scientific(std::ldexp(1.0, 400), 492), whole->substr(0, 493) + "0e+12");
  // Counts far beyond the cut give the same text as any other such count, at once.
  for (const double d : {0.1, -DBL_MAX, DBL_TRUE_MIN, 2.0 / 3.0}) {
    const std::string want = reference::Scientific(d, 100'000);
    ASSERT_EQ(want.size(), 498u);
    EXPECT_EQ(Scientific(d, 600), want) << d;
    EXPECT_EQ(Scientific(d, 100'000), want) << d;
    EXPECT_EQ(Scientific(d, INT32_MAX), want) << d;
  }
  // Where the exact digits of a double end (up to 767 of them): rounding inside the
  // formatter's work, beyond the cut, must not show in the text that is kept.
  for (const double d : {DBL_TRUE_MIN, DBL_MIN - DBL_TRUE_MIN, 0.1, DBL_MAX, std::nextafter(1.0, 2.0)}) {
    for (int digits = 490; digits <= 800; ++digits) {
      ASSERT_EQ(Scientific(d, digits), reference::Scientific(d, digits)) << d << " with " << digits;
    }
  }
}

TEST_F(NumberFormatTest, ScientificMatchesTheModel) {
  PrintSeed();
  TrialDoubles doubles(kSeed);
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int32_t> digits(0, 32);
  for (int i = 0; i < 2'000'000; ++i) {
    const double d = doubles.Next();
    const int32_t n = i % 4 == 0 ? 3 : i % 4 == 1 ? 17 : digits(rng);
    const std::optional<std::string> got = Scientific(d, n);
    ASSERT_EQ(got, reference::Scientific(d, n)) << reference::Fixed99(d) << " with " << n;
  }
  // Long texts, cut and whole.
  std::uniform_int_distribution<int32_t> long_digits(33, 800);
  for (int i = 0; i < 20'000; ++i) {
    const double d = doubles.Next();
    const int32_t n = long_digits(rng);
    ASSERT_EQ(Scientific(d, n), reference::Scientific(d, n)) << reference::Fixed99(d) << " with " << n;
  }
}

// The 99 decimals are cut by StrZRV before anyone sees most of them, so the host
// boundary cannot show that the plug-in's formatting gives the C formatter's bytes:
// this compares the two directly.
TEST(FixedTextTest, IsTheCFormattersText) {
  PrintSeed();
  TrialDoubles doubles(kSeed);
  char text[kFixedTextCapacity];
  for (int i = 0; i < 3'000'000; ++i) {
    const double d = doubles.Next();
    const std::string want = reference::Fixed99(d);
    const size_t length = WriteFixed99(d, text);
    ASSERT_EQ(std::string(text, length), want) << "trial " << i;
  }
  for (const double d : {0.0, -0.0, kInf, -kInf, kNaN, -kNaN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN}) {
    EXPECT_EQ(std::string(text, WriteFixed99(d, text)), reference::Fixed99(d));
  }
}

}  // namespace
}  // namespace zrv::testing
