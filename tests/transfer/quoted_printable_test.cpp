// The quoted-printable codec, called through the host as a host program calls it.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "plugin_fixture.h"
#include "transfer_reference.h"
#include "transfer_test_support.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr const char* kEncode = "EncodingToQuotedPrintableZRV";
constexpr const char* kDecode = "DecodingFromQuotedPrintableZRV";

class QuotedPrintableTest : public PluginTest {
 protected:
  // The line length persists across calls: every test leaves the default behind.
  void TearDown() override { CallBytes(kEncode, {Raw("x")}); }

  std::optional<std::string> Encode(std::string_view s) { return CallBytes(kEncode, {Raw(s)}); }
  std::optional<std::string> Encode(std::string_view s, int32_t line_length) {
    return CallBytes(kEncode, {Raw(s), line_length});
  }
  std::optional<std::string> Decode(std::string_view s) { return CallBytes(kDecode, {Raw(s)}); }
};

TEST_F(QuotedPrintableTest, Encodes) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"abc", "abc=\r\n"},
      {"abc\r\n", "abc\r\n"},
      {" ", " =\r\n"},               // a blank at the end is safe before the soft break
      {" \r\n", "=20\r\n"},          // a blank before a line break is escaped
      {"a\t\r\n", "a=09\r\n"},
      {"\ta", "\ta=\r\n"},
      {"a  b", "a  b=\r\n"},
      {"a  \nb", "a =20\r\nb=\r\n"},  // only the last blank touches the break
      {"=", "=3D=\r\n"},
      {"\x7f", "=7F=\r\n"},
      {"\xff" "ab", "=FFab=\r\n"},
      {"\x00\x08\x0b\x0c\x1f"sv, "=00=08=0B=0C=1F=\r\n"},
      {"!\"#$@[\\]^`{|}~", "!\"#$@[\\]^`{|}~=\r\n"},
      {"\n", "\r\n"},
      {"\n\r", "\r\n"},               // LF CR is one line break
      {"\r\r", "\r\n\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\r\n\r", "\r\n\r\n"},
      {"a\rb", "a\r\nb=\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.in), c.want) << "input " << ::testing::PrintToString(c.in);
  }
  EXPECT_EQ(CallString(kEncode, {Raw("\xff")}).encoding, static_cast<uint32_t>(EncodingASCII));
  EXPECT_EQ(Encode(""), std::nullopt);
  EXPECT_EQ(CallBytes(kEncode, {Nil()}), std::nullopt);
}

TEST_F(QuotedPrintableTest, EncodesEveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    ASSERT_TRUE(SameResult(Encode(in), reference::QuotedPrintableEncode(in, 72))) << "byte " << b;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_TRUE(SameResult(Encode(all), reference::QuotedPrintableEncode(all, 72)));
}

// With the default 72 a line holds at most 70 characters and the "=" of its soft
// break: a letter that would follow 70 characters moves on, one after 69 stays; an
// escape moves on after 68 and stays after 67.
TEST_F(QuotedPrintableTest, SoftLineBreaksAtTheDefaultLength) {
  const std::string letters(100, 'q');
  EXPECT_EQ(Encode(letters), std::string(70, 'q') + "=\r\n" + std::string(30, 'q') + "=\r\n");
  EXPECT_EQ(Encode(std::string(70, 'q') + "z"), std::string(70, 'q') + "=\r\nz=\r\n");
  EXPECT_EQ(Encode(std::string(69, 'q') + "z"), std::string(69, 'q') + "z=\r\n");
  EXPECT_EQ(Encode(std::string(68, 'q') + "="), std::string(68, 'q') + "=\r\n=3D=\r\n");
  EXPECT_EQ(Encode(std::string(67, 'q') + "="), std::string(67, 'q') + "=3D=\r\n");
  // A hard line break starts the count again.
  EXPECT_EQ(Encode(std::string(60, 'q') + "\n" + std::string(60, 'q')),
            std::string(60, 'q') + "\r\n" + std::string(60, 'q') + "=\r\n");
  // A blank held back is written when the next byte comes, and counts then.
  EXPECT_EQ(Encode(std::string(69, 'q') + " z"), std::string(69, 'q') + " =\r\nz=\r\n");
}

TEST_F(QuotedPrintableTest, LineLengthPersistsAcrossCalls) {
  const std::string letters(100, 'q');
  const std::string at40 = reference::QuotedPrintableEncode(letters, 40);
  ASSERT_EQ(at40.substr(0, 41), std::string(38, 'q') + "=\r\n");
  EXPECT_EQ(Encode(letters, 40), at40);
  EXPECT_EQ(Encode(letters, 0), at40) << "0 keeps the last setting";
  EXPECT_EQ(Encode(letters, 1), at40) << "1 keeps the last setting";
  EXPECT_EQ(Encode(letters, -5), at40) << "a negative value keeps the last setting";
  EXPECT_EQ(Encode(letters), reference::QuotedPrintableEncode(letters, 72))
      << "the one-argument form restores 72";
  EXPECT_EQ(Encode(letters, 0), reference::QuotedPrintableEncode(letters, 72));

  // A nil string still sets the length.
  EXPECT_EQ(CallBytes(kEncode, {Nil(), 40}), std::nullopt);
  EXPECT_EQ(Encode(letters, 0), at40);
  // So does an empty one.
  EXPECT_EQ(Encode("", 30), std::nullopt);
  EXPECT_EQ(Encode(letters, 0), reference::QuotedPrintableEncode(letters, 30));
}

// Below 5 a piece may not fit even on an empty line; it is written after one soft
// break all the same.
TEST_F(QuotedPrintableTest, ShortAndHugeLineLengths) {
  const std::string long_line(1000, 'q');
  const std::string long_line_encoded = long_line + "=\r\n";
  struct Case {
    int32_t line_length;
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {4, "==", "=\r\n=3D=\r\n=3D=\r\n"},    // every escape after a soft break
      {4, "ab", "ab=\r\n"},
      {4, "abc", "ab=\r\nc=\r\n"},
      {3, "ab", "a=\r\nb=\r\n"},
      {2, "ab", "=\r\na=\r\nb=\r\n"},        // even the first character
      {2, "a\r\n", "=\r\na\r\n"},
      {5, "abcdefg", "abc=\r\ndef=\r\ng=\r\n"},
      {INT32_MAX, long_line, long_line_encoded},  // no limit in practice
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.in, c.line_length), c.want)
        << "line length " << c.line_length << " input " << ::testing::PrintToString(c.in);
  }
}

// Runs of printable bytes are copied in one piece up to the end of the line; the
// plain model writes them one at a time. Compared for every line length up to 80
// on inputs that mix runs with blanks, escapes and line breaks.
TEST_F(QuotedPrintableTest, MatchesPlainModel) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  const std::string inputs[] = {
      RandomFrom(rng, "abcdefghij", 500),
      RandomFrom(rng, "abcdefghij ", 500),
      RandomFrom(rng, "abcdefg \t=\r\n\xff", 500),
      RandomFrom(rng, "ab\t \r\n", 500),
      RandomBytes(rng, 500),
  };
  for (int32_t line_length = 2; line_length <= 80; ++line_length) {
    for (const std::string& in : inputs) {
      ASSERT_TRUE(SameResult(Encode(in, line_length), reference::QuotedPrintableEncode(in, line_length)))
          << "line length " << line_length << " input " << ::testing::PrintToString(in.substr(0, 40));
    }
  }
}

// The output block starts 1024 bytes larger than the input; escapes make it grow
// several times.
TEST_F(QuotedPrintableTest, GrowsItsOutput) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  for (const std::string& in : {std::string(5000, '\xff'), RandomBytes(rng, 200000),
                                RandomFrom(rng, "=\t\n", 100000)}) {
    EXPECT_TRUE(SameResult(Encode(in), reference::QuotedPrintableEncode(in, 72)));
  }
}

TEST_F(QuotedPrintableTest, Decodes) {
  struct Case {
    std::string_view in;
    std::string want;
  };
  const Case cases[] = {
      {"=41=42", "AB"},
      {"=4a", "\x4a"},
      {"=4A", "\x4a"},
      {"abc", "abc"},
      {"ab=\r\ncd", "abcd"},            // soft line break
      {"ab=\ncd", "abcd"},
      {"ab=\n\rcd", "abcd"},
      {"ab=\rcd", "abcd"},
      {"ab= \t \r\ncd", "abcd"},        // blanks after the "=" go with the break
      {"ab= xy\r\ncd", "abcd"},         // and so does anything else before the break
      {"= \r\n\n", "\n"},               // the pair is taken, the last LF stays
      {"\r\n", "\n"},
      {"\n\r", "\n"},
      {"\r\r", "\n\n"},
      {"\n\n", "\n\n"},
      {"\r\n\r", "\n\n"},
      {"\xff" "a", "\xff" "a"},         // high bytes are copied and decoding goes on
      {"=00", "\x00"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in), c.want) << "input " << ::testing::PrintToString(c.in);
  }
  // The result is marked ASCII whatever it holds.
  EXPECT_EQ(CallString(kDecode, {Raw("=FF")}).encoding, static_cast<uint32_t>(EncodingASCII));
  EXPECT_EQ(Decode(""), std::nullopt);
  EXPECT_EQ(CallBytes(kDecode, {Nil()}), std::nullopt);
}

// Input that breaks the rules never fails: what cannot be read yields nothing.
TEST_F(QuotedPrintableTest, DecodesLeniently) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"=G1X", "X"s},            // the pair G1 is no escape
      {"=1GX", "X"s},            // nor is 1G
      {"=4", std::nullopt},      // one character after "="
      {"=", std::nullopt},       // "=" at the very end
      {"ab=", "ab"s},
      {"=4\rab", "ab"s},         // the second character is taken even when it is CR
      {"a= xy", "a"s},           // "=" and a blank with no line break: the rest is dropped
      {"a=\t", "a"s},
      {"==41", "1"s},            // "=" and "=4" make no escape; "1" stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in), c.want) << "input " << ::testing::PrintToString(c.in);
  }
}

// "=" followed by every pair of characters, in one string.
TEST_F(QuotedPrintableTest, DecodesEveryEscapePair) {
  std::string escapes;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      escapes += '=';
      escapes += static_cast<char>(first);
      escapes += static_cast<char>(second);
    }
  }
  EXPECT_TRUE(SameResult(Decode(escapes), reference::QuotedPrintableDecode(escapes)));
}

// The decoder takes its input in blocks and leaves the last bytes to a byte loop:
// every kind of escape, break and broken escape at every offset of inputs around
// the block and tail sizes, and mixtures rich in them at every length up to 100.
TEST_F(QuotedPrintableTest, DecodesPiecesAtEveryOffset) {
  const std::string_view pieces[] = {"=41", "=e9", "=\r\n", "=\n", "= \t\r\nz", "=G1", "=4",
                                     "==41", "\r\n", "\n\r", "\r", "="};
  for (size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 34u, 47u, 48u, 49u, 64u}) {
    for (std::string_view piece : pieces) {
      for (size_t at = 0; at <= length; ++at) {
        std::string in(length, 'q');
        in.insert(at, piece);
        ASSERT_TRUE(SameResult(Decode(in), reference::QuotedPrintableDecode(in)))
            << "input " << ::testing::PrintToString(in);
      }
    }
  }
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  for (size_t length = 0; length <= 100; ++length) {
    for (int round = 0; round < 20; ++round) {
      const std::string in = RandomFrom(rng, "=0Af\r\n \tx", length);
      ASSERT_TRUE(SameResult(Decode(in), reference::QuotedPrintableDecode(in)))
          << "input " << ::testing::PrintToString(in);
    }
  }
}

// Decoding gives back every byte, except that each line break (CR, LF, CR LF or
// LF CR) comes back as one LF.
TEST_F(QuotedPrintableTest, RoundTripsRandomBytes) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  for (int32_t line_length : {72, 2, 4, 5, 76, 1000}) {
    for (size_t length : {1u, 2u, 3u, 7u, 8u, 9u, 1000u, 65536u}) {
      for (const std::string& bytes :
           {RandomBytes(rng, length), RandomFrom(rng, "ab \t\r\n=", length)}) {
        const std::optional<std::string> encoded = Encode(bytes, line_length);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_TRUE(SameResult(Decode(*encoded), reference::NormaliseLineBreaks(bytes)))
            << "line length " << line_length << " length " << length;
      }
    }
  }
}

// A freshly loaded plug-in encodes with 72 until told otherwise.
class FreshQuotedPrintableTest : public PluginTest {
 protected:
  static void SetUpTestSuite() {
    host::Plugin::Options options;
    options.private_copy = true;
    fresh_ = host::Plugin::Load(PluginPath(), options).release();
  }
  static void TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
  }
  const host::Plugin& plugin() const override { return *fresh_; }

 private:
  static host::Plugin* fresh_;
};
host::Plugin* FreshQuotedPrintableTest::fresh_ = nullptr;

TEST_F(FreshQuotedPrintableTest, StartsWithTheDefaultLineLength) {
  const std::string letters(100, 'q');
  EXPECT_EQ(CallBytes(kEncode, {Raw(letters), 0}), reference::QuotedPrintableEncode(letters, 72));
}

}  // namespace
}  // namespace zrv::testing
