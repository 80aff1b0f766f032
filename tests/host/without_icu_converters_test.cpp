// The converters the host uses where ICU is missing (host/without_icu), held to
// ICU's over every pair of their encodings: random bytes, random text, and the
// sequences whose substitution takes a rule (overlong forms, surrogates, cut
// sequences, code points past U+10FFFF), converted in pieces from one unit and one
// byte up, so that the pieces' edges cut every kind of character. A Windows build
// has no ICU; its conversions are these.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_seed.h"

namespace zrv::testing {

std::string ConvertWithIcu(const char* from, const char* to, const std::string& bytes,
                           size_t piece_units, size_t piece_bytes);
std::string ConvertWithoutIcu(const char* from, const char* to, const std::string& bytes,
                              size_t piece_units, size_t piece_bytes);

namespace {

constexpr const char* kEncodings[] = {"UTF-8",    "UTF-16LE",  "UTF-16BE",     "UTF-32LE",  "UTF-32BE",
                                      "US-ASCII", "macintosh", "windows-1252", "ISO-8859-1"};

// Pieces whose conversion takes a rule of its own.
const std::vector<std::string>& Awkward() {
  static const std::vector<std::string> pieces = {
      "\xED\xA0\x80", "\xE0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xE2\x82", "\xF0\x9F\x98",
      std::string("\x00\xD8", 2), std::string("\x00\xDC\x41\x00", 4), std::string("\x00\xD8\x00\xDC", 4),
      std::string("\xD8\x00\xDC\x00", 4), std::string("\x00\x00\x11\x00", 4),
      std::string("\x00\xD8\x00\x00", 4), "\xFF\xFE", "\x80", "\xC3\xA9", "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xE2\x80\x8B", "\xC2\xAD", "\xEF\xBF\xBF", "a",
  };
  return pieces;
}

std::string RandomInput(std::mt19937_64& random) {
  std::string s;
  const int length = static_cast<int>(random() % 24);
  const auto kind = random() % 3;
  for (int i = 0; i < length; ++i) {
    if (kind == 0) {
      s += static_cast<char>(random() % 256);
    } else if (kind == 1) {
      s += static_cast<char>(0x80 + random() % 0x80);
    } else {
      s += Awkward()[static_cast<size_t>(random() % Awkward().size())];
    }
  }
  return s;
}

TEST(WithoutIcuConvertersTest, GiveIcusBytesForEveryPairInPiecesOfAnySize) {
  ScopedTestSeed seed(20261231);
  std::mt19937_64 random(seed.seed());
  int differences = 0;
  for (int trial = 0; trial < 3000 && differences < 10; ++trial) {
    const std::string input = RandomInput(random);
    for (const char* from : kEncodings) {
      for (const char* to : kEncodings) {
        const auto units = static_cast<size_t>(1 + random() % 5);
        const auto bytes = static_cast<size_t>(1 + random() % 9);
        const std::string want = ConvertWithIcu(from, to, input, 4096, 4096);
        const std::string got = ConvertWithoutIcu(from, to, input, units, bytes);
        if (got != want) {
          ++differences;
          ADD_FAILURE() << from << " -> " << to << " of " << ::testing::PrintToString(input)
                        << " in pieces of " << units << " units and " << bytes << " bytes: "
                        << ::testing::PrintToString(got) << ", ICU gives "
                        << ::testing::PrintToString(want);
        }
      }
    }
  }
}

TEST(WithoutIcuConvertersTest, EverySingleByteGivesIcusUnits) {
  for (const char* from : kEncodings) {
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      EXPECT_EQ(ConvertWithoutIcu(from, "UTF-32LE", byte, 4, 8), ConvertWithIcu(from, "UTF-32LE", byte, 4, 8))
          << from << " byte " << b;
    }
  }
}

TEST(WithoutIcuConvertersTest, EveryCodePointGivesIcusBytes) {
  for (const char* to : kEncodings) {
    int differences = 0;
    for (uint32_t c = 0; c <= 0x10FFFF && differences < 5; c += (c < 0x10000 ? 1 : 0x3F)) {
      std::string unit(4, '\0');
      for (int i = 0; i < 4; ++i) unit[static_cast<size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
      const std::string want = ConvertWithIcu("UTF-32LE", to, unit, 4, 8);
      if (ConvertWithoutIcu("UTF-32LE", to, unit, 4, 8) != want) {
        ++differences;
        ADD_FAILURE() << "U+" << std::hex << c << " to " << to;
      }
    }
  }
}

TEST(WithoutIcuConvertersTest, UnknownNamesOpenNoConverter) {
  EXPECT_EQ(ConvertWithoutIcu("x-unknown", "UTF-8", "a", 4, 4), "(no converter)");
}

}  // namespace
}  // namespace zrv::testing
