// The WHATWG Windows-1252 codec, called through the host as a host program calls it.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "plugin_fixture.h"
#include "test_seed.h"
#include "windows1252_reference.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

class Windows1252Test : public PluginTest {
 protected:
  std::optional<std::string> Decode(const host::Value& s) { return CallBytes("DecodingFromWindows1252ZRV", {s}); }
  std::optional<std::string> Encode(const host::Value& s, int32_t mode) {
    return CallBytes("EncodingToWindows1252ZRV", {s, mode});
  }
};

TEST_F(Windows1252Test, EveryByteIsOneCharacterAndComesBack) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    every_byte += byte;
    const StringResult text = CallString("DecodingFromWindows1252ZRV", {Raw(byte)});
    EXPECT_EQ(text.bytes, reference::Windows1252Decode(byte)) << "byte " << b;
    EXPECT_EQ(text.encoding, uint32_t{EncodingUTF8});
    // The five undefined bytes are C1 controls, and come back too.
    for (int32_t mode = 0; mode <= 2; ++mode) {
      EXPECT_EQ(Encode(Tagged(*text.bytes, EncodingUTF8), mode), byte) << "byte " << b << ", mode " << mode;
    }
  }
  EXPECT_EQ(Decode(Raw("\x80\x81\x8d\x8f\x90\x9d\x9f"sv)),
            "\u20ac\u0081\u008d\u008f\u0090\u009d\u0178");
  // The stored bytes, whatever the string's tag.
  EXPECT_EQ(Decode(Tagged("\x93\x94", EncodingUTF8)), "\u201c\u201d");
  EXPECT_EQ(Decode(Tagged(every_byte, EncodingUTF16)), reference::Windows1252Decode(every_byte));
}

TEST_F(Windows1252Test, CharactersWithoutAByteFollowTheMode) {
  struct Case {
    host::Value in;
    std::string_view drop, question, reference;
  };
  const Case cases[] = {
      {Text("\u20ac 1 \u03b1\u03b2"), "\x80 1 ", "\x80 1 ??", "\x80 1 &#945;&#946;"},
      {Text("\U0001F600x"), "x", "?x", "&#128512;x"},
      // U+0080 and the C1 controls other than the five have no byte.
      {Text("\u0080\u0081\u0085\u009d"), "\x81\x9d", "?\x81?\x9d", "&#128;\x81&#133;\x9d"},
      {Text("\u0100\ufeff\ufffd\u00ff"), "\xff", "???\xff", "&#256;&#65279;&#65533;\xff"},
      {Text("\U0010FFFF"), "", "?", "&#1114111;"},
      // Raw bytes are Mac OS Roman text: 0x8E is "é".
      {Raw("\x8e"), "\xe9", "\xe9", "\xe9"},
      {Encoded("\u0160\u2122\u201e", EncodingUTF16), "\x8a\x99\x84", "\x8a\x99\x84", "\x8a\x99\x84"},
      // A lone UTF-16 surrogate is the host's U+FFFD.
      {Tagged("a\0\x00\xd8"s, EncodingUTF16), "a", "a?", "a&#65533;"},
  };
  for (const Case& c : cases) {
    const std::string_view wants[] = {c.drop, c.question, c.reference};
    for (int32_t mode = 0; mode <= 2; ++mode) {
      const StringResult got = CallString("EncodingToWindows1252ZRV", {c.in, mode});
      if (wants[mode].empty()) {
        EXPECT_EQ(got.bytes, std::nullopt) << "mode " << mode << ": " << c.reference;
        continue;
      }
      EXPECT_EQ(got.bytes, wants[mode]) << "mode " << mode << ": " << c.reference;
      EXPECT_EQ(got.encoding, uint32_t{EncodingNone});
    }
  }
}

// Each maximal subpart of a broken sequence is one U+FFFD, as the host's own
// conversion reads it.
TEST_F(Windows1252Test, MalformedUtf8ReadsAsTheHostReadsIt) {
  struct Case {
    std::string_view in;
    std::string_view question;
  };
  const Case cases[] = {
      {"\xc3(", "?("},                  // a lead byte without its continuation
      {"\xc3\xa9\xc3", "\xe9?"},        // cut short at the end
      {"\xed\xa0\x80", "???"},          // an encoded surrogate: three subparts
      {"\xe0\x80\x80", "???"},          // overlong
      {"\xf0\x9f\x98", "?"},            // a four-byte form cut short: one subpart
      {"\xf0\x9f\x98x", "?x"},
      {"\xf4\x90\x80\x80", "????"},     // past U+10FFFF
      {"\xe2\x82\xac\xe2\x82", "\x80?"},
      {"\x80\xbf", "??"},               // stray continuations
      {"\xc0\xaf\xff", "???"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(Tagged(c.in, EncodingUTF8), 1), c.question) << Hex(c.in);
    EXPECT_EQ(Encode(Tagged(c.in, EncodingUTF8), 1), Encode(Encoded(std::string(c.in), EncodingUTF16), 1))
        << Hex(c.in);
    EXPECT_EQ(Encode(Tagged(c.in, EncodingUTF8), 2), reference::Windows1252Encode(c.in, 2)) << Hex(c.in);
  }
}

TEST_F(Windows1252Test, NilEmptyAndUnknownModesGiveNil) {
  EXPECT_EQ(Decode(Nil()), std::nullopt);
  EXPECT_EQ(Decode(Raw("")), std::nullopt);
  for (int32_t mode : {-1, 3, INT32_MAX, INT32_MIN}) EXPECT_EQ(Encode(Text("abc"), mode), std::nullopt) << mode;
  for (int32_t mode = 0; mode <= 2; ++mode) {
    EXPECT_EQ(Encode(Nil(), mode), std::nullopt);
    EXPECT_EQ(Encode(Text(""), mode), std::nullopt);
  }
  EXPECT_EQ(Encode(Text("\u03b1\u03b2"), 0), std::nullopt);
}

// Every length up to a few vector widths, at every offset into a buffer, so that
// each kernel's blocks and tails meet every kind of character and byte.
TEST_F(Windows1252Test, EveryLengthAndOffsetMatchesTheModel) {
  const ScopedTestSeed seed(20261237);
  std::mt19937_64 rng(seed.seed());
  static constexpr std::string_view kPieces[] = {"\xc3\xa9", "\xc2\xa0", "\xc2\x81", "\xc2\x80", "\xe2\x82\xac",
                                                 "\xe2\x84\xa2", "\xc5\x92", "\xce\xb1", "\xf0\x9f\x98\x80",
                                                 "\xef\xbf\xbd", "\xed\xa0\x80", "\xc3", "\x80", "\xff", "\xe2\x82"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> plain(0, 4);
  for (int round = 0; round < 4; ++round) {
    std::string text;
    while (text.size() < 160) text += plain(rng) == 0 ? std::string(kPieces[pick(rng)]) : "text of ASCII";
    std::string bytes(160, '\0');
    for (char& b : bytes) b = static_cast<char>(plain(rng) == 0 ? byte(rng) : 'a' + byte(rng) % 26);
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t length = 1; offset + length <= 136; ++length) {
        const std::string s = text.substr(offset, length);
        for (int32_t mode = 0; mode <= 2; ++mode) {
          const std::string want = reference::Windows1252Encode(s, mode);
          const std::optional<std::string> got = Encode(Tagged(s, EncodingUTF8), mode);
          ASSERT_EQ(got.value_or(""), want) << Hex(s) << " mode " << mode;
        }
        const std::string b = bytes.substr(offset, length);
        ASSERT_EQ(Decode(Raw(b)), reference::Windows1252Decode(b)) << Hex(b);
      }
    }
  }
}

}  // namespace
}  // namespace zrv::testing
