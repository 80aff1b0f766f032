// The URL codec, called through the host as a host program calls it.
#include <cstdint>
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

class UrlTest : public PluginTest {
 protected:
  std::optional<std::string> Encode(std::string_view s, int32_t options) {
    return CallBytes("EncodingToURLZRV", {Raw(s), options});
  }
  std::optional<std::string> Decode(std::string_view s, int32_t options) {
    return CallBytes("DecodingFromURLZRV", {Raw(s), options});
  }
};

// Only options & 3 counts; 3 writes what 0 writes.
TEST_F(UrlTest, OptionsChooseSpaceAndPlus) {
  struct Case {
    int32_t options;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "a%20b+c"}, {1, "a+b%2Bc"}, {2, "a%20b%2Bc"}, {3, "a%20b+c"},
      {4, "a%20b+c"}, {5, "a+b%2Bc"}, {6, "a%20b%2Bc"}, {-1, "a%20b+c"},
      {INT32_MIN, "a%20b+c"}, {INT32_MAX, "a%20b+c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode("a b+c", c.options), c.want) << "options " << c.options;
  }
  // The rows for space and plus are rewritten on every call: after options 1 the
  // one-argument form is back to options 0.
  EXPECT_EQ(Encode("a b+c", 1), "a+b%2Bc");
  EXPECT_EQ(CallBytes("EncodingToURLZRV", {Raw("a b+c")}), "a%20b+c");
}

TEST_F(UrlTest, Encodes) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"\xc3\xa9", "%C3%A9"},
      {"~", "%7E"},
      {"'", "%27"},
      {"/", "%2F"},
      {"%", "%25"},
      {"\x00\x7f\x80\xff"sv, "%00%7F%80%FF"},
      {"!*-._@", "!*-._@"},
      {"AZaz09", "AZaz09"},
      {"a=b&c?d#e", "a%3Db%26c%3Fd%23e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.in, 0), c.want) << "input " << ::testing::PrintToString(c.in);
  }
  EXPECT_EQ(CallString("EncodingToURLZRV", {Raw("a b")}).encoding,
            static_cast<uint32_t>(EncodingASCII));
  EXPECT_EQ(CallBytes("EncodingToURLZRV", {Nil()}), std::nullopt);
  EXPECT_EQ(CallBytes("EncodingToURLZRV", {Nil(), 1}), std::nullopt);
  EXPECT_EQ(CallBytes("EncodingToURLZRV", {Raw("")}), std::nullopt);
  // UTF-8 text is encoded as its bytes.
  EXPECT_EQ(CallBytes("EncodingToURLZRV", {Text("\xc3\xa9")}), "%C3%A9");
}

// Every byte value alone, under every options mode, against the plain model: a byte
// is itself or "%" and the digits of its own value.
TEST_F(UrlTest, EncodesEveryByteValue) {
  for (int32_t options : {0, 1, 2, 3}) {
    for (int b = 0; b < 256; ++b) {
      const std::string in(1, static_cast<char>(b));
      ASSERT_TRUE(SameResult(Encode(in, options), reference::UrlEncode(in, options)))
          << "byte " << b << " options " << options;
    }
  }
}

TEST_F(UrlTest, Decodes) {
  struct Case {
    std::string_view in;
    int32_t options;
    std::string want;
  };
  const Case cases[] = {
      {"%41%62", 0, "Ab"},
      {"%4a%4A", 0, "\x4a\x4a"},
      {"a+b", 0, "a+b"},
      {"a+b", 2, "a+b"},
      {"a+b", 1, "a b"},
      {"a+b", 3, "a b"},
      {"a+b", -1, "a b"},
      {"%2B+", 1, "+ "},  // an encoded plus stays a plus
      {"\xff\x00z"sv, 0, "\xff\x00z"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in, c.options), c.want) << "input " << c.in << " options " << c.options;
  }
  EXPECT_EQ(CallBytes("DecodingFromURLZRV", {Raw("a+b")}), "a+b");
  EXPECT_EQ(CallString("DecodingFromURLZRV", {Raw("%41")}).encoding,
            static_cast<uint32_t>(EncodingNone));
  EXPECT_EQ(CallBytes("DecodingFromURLZRV", {Nil()}), std::nullopt);
  EXPECT_EQ(CallBytes("DecodingFromURLZRV", {Raw(""), 1}), std::nullopt);
}

// "%" takes the next two characters whatever they are, non-digits and missing ones
// counting as 0; nothing past the text is read.
TEST_F(UrlTest, DecodesLeniently) {
  struct Case {
    std::string_view in;
    std::string want;
  };
  const Case cases[] = {
      {"%zz", "\x00"s},        // no digit
      {"%4z", "\x40"s},        // second character no digit
      {"%z4", "\x04"s},        // first character no digit
      {"%%41", "\x04" "1"s},   // the first "%" takes "%" and "4"
      {"abc%", "abc\x00"s},    // "%" at the end
      {"abc%4", "abc\x40"s},   // "%" in the next-to-last position
      {"%", "\x00"s},          // only "%"
      {"%+1", "\x01"s},        // "+" as a digit position is not a space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in, 1), c.want) << "input " << c.in;
  }
}

// Every "%" followed by every pair of characters, in one string.
TEST_F(UrlTest, DecodesEveryEscapePair) {
  std::string escapes;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      escapes += '%';
      escapes += static_cast<char>(first);
      escapes += static_cast<char>(second);
    }
  }
  EXPECT_TRUE(SameResult(Decode(escapes, 0), reference::UrlDecode(escapes, 0)));
}

TEST_F(UrlTest, RoundTripsRandomBytes) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  for (int32_t options : {0, 1, 2}) {
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 100u, 65536u}) {
      const std::string bytes = length % 2 ? RandomBytes(rng, length) : RandomFrom(rng, " +%a\xff", length);
      const std::optional<std::string> encoded = Encode(bytes, options);
      ASSERT_TRUE(encoded.has_value());
      EXPECT_TRUE(SameResult(encoded, reference::UrlEncode(bytes, options)))
          << "options " << options << " length " << length;
      EXPECT_EQ(Decode(*encoded, options), bytes) << "options " << options << " length " << length;
    }
  }
  // With options 3 on both sides a plus sign comes back as a space.
  EXPECT_EQ(Decode(*Encode("a+b c", 3), 3), "a b c");
}

}  // namespace
}  // namespace zrv::testing
