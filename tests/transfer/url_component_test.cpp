// The URL component codec, called through the host as a host program calls it.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "plugin_fixture.h"
#include "test_seed.h"
#include "url_component_reference.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

class UrlComponentTest : public PluginTest {
 protected:
  std::optional<std::string> Encode(const host::Value& s, int32_t form) {
    return CallBytes("EncodingToURLComponentZRV", {s, form});
  }
  std::optional<std::string> Decode(const host::Value& s, bool plus_is_space) {
    return CallBytes("DecodingFromURLStrictZRV", {s, plus_is_space});
  }
  int32_t Offset(const host::Value& s) { return CallInteger("URLMalformedOffsetZRV", {s}); }
};

// Each form's kept set, byte by byte, against the set written out here.
TEST_F(UrlComponentTest, EachFormKeepsItsSetAndEscapesTheRest) {
  const std::string_view kept[] = {"-._~", "-._~!'()*", "*-._", "-._"};
  for (int32_t form = 0; form < 4; ++form) {
    for (int b = 0; b < 256; ++b) {
      const auto c = static_cast<char>(b);
      const bool alphanumeric = std::isalnum(b) != 0 && b < 0x80;
      std::string want;
      if (alphanumeric || (b != 0 && kept[form].find(c) != std::string_view::npos)) {
        want = std::string(1, c);
      } else if (b == ' ' && form >= 2) {
        want = "+";
      } else {
        want = Hex(std::string(1, c));
        want.insert(want.begin(), '%');
      }
      EXPECT_EQ(Encode(Raw(std::string(1, c)), form), want) << "form " << form << ", byte " << b;
    }
  }
}

TEST_F(UrlComponentTest, EncodesTextAsItsUtf8) {
  struct Case {
    host::Value in;
    int32_t form;
    std::string_view want;
  };
  const Case cases[] = {
      {Text("a b~(\u00e9)"), 0, "a%20b~%28%C3%A9%29"},
      {Text("a b~(\u00e9)"), 1, "a%20b~(%C3%A9)"},
      {Text("a b~(\u00e9)"), 2, "a+b%7E%28%C3%A9%29"},
      {Text("a b~(\u00e9)"), 3, "a+b%7E%28%C3%A9%29"},
      {Text("1+1=2 *"), 3, "1%2B1%3D2+%2A"},
      {Text("\U0001F600"), 1, "%F0%9F%98%80"},
      {Encoded("\u00e9\U0001F600", EncodingUTF16), 0, "%C3%A9%F0%9F%98%80"},
      {Encoded("\u00e9", EncodingMacRoman), 0, "%C3%A9"},
      {Encoded("\u00e9", EncodingWindowsLatin1), 3, "%C3%A9"},
      // Raw bytes are encoded as they are, not read as Mac OS Roman text.
      {Raw("\xe9 \x8e"), 0, "%E9%20%8E"},
      // Bytes that are not well-formed UTF-8 stay as they are, in every form.
      {Tagged("\xc3(\xed\xa0\x80", EncodingUTF8), 1, "%C3(%ED%A0%80"},
      // A lone surrogate is the host's U+FFFD.
      {Tagged("a\0\x00\xd8"s, EncodingUTF16), 2, "a%EF%BF%BD"},
  };
  for (const Case& c : cases) {
    const StringResult got = CallString("EncodingToURLComponentZRV", {c.in, c.form});
    EXPECT_EQ(got.bytes, c.want) << c.want;
    EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8}) << c.want;
  }
}

TEST_F(UrlComponentTest, NilEmptyAndUnknownFormsGiveNil) {
  for (int32_t form : {-1, 4, 5, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(Encode(Text("abc"), form), std::nullopt) << form;
  }
  for (int32_t form = 0; form < 4; ++form) {
    EXPECT_EQ(Encode(Nil(), form), std::nullopt);
    EXPECT_EQ(Encode(Text(""), form), std::nullopt);
    EXPECT_EQ(Encode(Raw(""), form), std::nullopt);
  }
  for (bool plus : {false, true}) {
    EXPECT_EQ(Decode(Nil(), plus), std::nullopt);
    EXPECT_EQ(Decode(Text(""), plus), std::nullopt);
  }
  EXPECT_EQ(Offset(Nil()), -1);
  EXPECT_EQ(Offset(Text("")), -1);
}

TEST_F(UrlComponentTest, DecodesWellFormedEscapes) {
  struct Case {
    std::string_view in;
    bool plus_is_space;
    std::string_view want;
  };
  const Case cases[] = {
      {"caf%C3%A9+au+lait", true, "caf\u00e9 au lait"},
      {"caf%c3%a9+au+lait", false, "caf\u00e9+au+lait"},
      {"a%2Bb", true, "a+b"},
      {"%41%4a%4A%7e", false, "AJJ~"},
      {"%00%FF", false, "\0\xff"sv},
      {"no escapes", false, "no escapes"},
      {"+", true, " "},
      {"%25%32%35", false, "%25"},
  };
  for (const Case& c : cases) {
    const StringResult got = CallString("DecodingFromURLStrictZRV", {Text(c.in), c.plus_is_space});
    EXPECT_EQ(got.bytes, c.want) << c.in;
    EXPECT_EQ(got.encoding, uint32_t{EncodingNone}) << c.in;
    EXPECT_EQ(Offset(Text(c.in)), -1) << c.in;
  }
  EXPECT_EQ(Decode(Text("%25"), false), "%");
}

TEST_F(UrlComponentTest, RefusesAPercentWithoutTwoDigits) {
  struct Case {
    std::string_view in;
    int32_t offset;
  };
  const Case cases[] = {
      {"%", 0},             // alone
      {"100%", 3},          // at the end
      {"%4", 0},            // one digit at the end
      {"a%4g", 1},          // a non-digit second
      {"a%41%g4", 4},       // a non-digit first, after a good escape
      {"%%41", 0},          // the first "%" takes "%" as its digit
      {"%41%", 3},          // a good escape, then one alone
      {"x%\xc3\xa9", 1},    // a UTF-8 character is no digit
      {"%\xef\xbc\x91\xef\xbc\x92", 0},  // nor are full-width digits
      {"%41%4", 3},         // cut short at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Offset(Text(c.in)), c.offset) << c.in;
    EXPECT_EQ(Decode(Text(c.in), false), std::nullopt) << c.in;
    EXPECT_EQ(Decode(Text(c.in), true), std::nullopt) << c.in;
  }
  // Counted in the UTF-8 bytes, also for UTF-16 text.
  EXPECT_EQ(Offset(Encoded("\u00e9\u00e9%", EncodingUTF16)), 4);
}

// Every length up to a few vector widths, at every offset into a buffer, so that
// each kernel's blocks and tails meet every kind of byte.
TEST_F(UrlComponentTest, EveryLengthAndOffsetMatchesTheModel) {
  const ScopedTestSeed seed(20261236);
  std::mt19937_64 rng(seed.seed());
  static constexpr std::string_view kPieces[] = {"a", "Z", "9", " ", "+", "%", "%4", "%41", "%e9", "~", "*", "'",
                                                 "(", "\xc3\xa9", "\xff", "\x80", "-", ".", "_", "!", "/", "zz"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> plain(0, 3);
  for (int round = 0; round < 4; ++round) {
    std::string buffer;
    while (buffer.size() < 160) buffer += plain(rng) == 0 ? kPieces[pick(rng)] : "abcdefgh";
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t length = 1; offset + length <= 136; ++length) {
        const std::string s = buffer.substr(offset, length);
        for (int32_t form = 0; form < 4; ++form) {
          ASSERT_EQ(Encode(Raw(s), form), reference::UrlComponentEncode(s, form)) << Hex(s) << " form " << form;
        }
        const std::optional<std::string> want = reference::UrlStrictDecode(s, true);
        const std::optional<std::string> got = Decode(Raw(s), true);
        ASSERT_EQ(got, want.has_value() && !want->empty() ? want : std::nullopt) << Hex(s);
        ASSERT_EQ(Offset(Raw(s)), reference::UrlMalformedOffset(s)) << Hex(s);
      }
    }
  }
}

}  // namespace
}  // namespace zrv::testing
