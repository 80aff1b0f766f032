// The HTML codec's two directions held against each other: decoding what the
// encoder wrote gives back every character of the Basic Multilingual Plane, each
// alone and all together, and every character above it (written as two decimal
// references, one per surrogate, and read back as the pair). The one loss is a
// byte-order mark (U+FEFF, or U+FFFE read the other way round) at the very start,
// which the encoder drops; anywhere else it comes back like any other character.
// Surrogate code points are no characters and have no UTF-8 form; they are left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "first_difference.h"
#include "plugin_fixture.h"
#include "utf8.h"
#include "test_seed.h"

namespace zrv::testing {
namespace {

using reference::Utf8;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c < 0xE000; }
bool IsByteOrderMark(char32_t c) { return c == 0xFEFF || c == 0xFFFE; }

class HtmlRoundTripTest : public PluginTest {
 protected:
  // The encoder's text, which must be plain ASCII, decoded again.
  std::optional<std::string> RoundTrip(const host::Value& text) const {
    const StringResult encoded = CallString("EncodingToHTMLZRV", {text});
    if (!encoded.bytes.has_value()) return std::nullopt;
    for (char c : *encoded.bytes) {
      EXPECT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << "a byte outside ASCII in " << *encoded.bytes;
    }
    const StringResult decoded = CallString("DecodingFromHTMLZRV", {Text(*encoded.bytes)});
    EXPECT_EQ(decoded.encoding, uint32_t{EncodingUTF8});
    return decoded.bytes;
  }
};

TEST_F(HtmlRoundTripTest, EveryBmpCharacterAlone) {
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (IsSurrogate(c)) continue;
    const std::string text = Utf8(c);
    if (IsByteOrderMark(c)) {
      EXPECT_EQ(CallBytes("EncodingToHTMLZRV", {Text(text)}), std::nullopt) << "a lone mark is dropped";
      EXPECT_EQ(RoundTrip(Text("a" + text)), "a" + text) << "a mark after the start stays";
      continue;
    }
    const std::optional<std::string> back = RoundTrip(Text(text));
    if (back != text) ADD_FAILURE() << "U+" << std::hex << uint32_t{c} << " came back as " << (back ? Hex(*back) : "nil");
  }
}

TEST_F(HtmlRoundTripTest, WholePlanesInOneText) {
  std::string bmp;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (!IsSurrogate(c)) bmp += Utf8(c);
  }
  EXPECT_TRUE(SameBytes(RoundTrip(Text(bmp)), bmp));
  EXPECT_TRUE(SameBytes(RoundTrip(Encoded(bmp, EncodingUTF16)), bmp));
  EXPECT_TRUE(SameBytes(RoundTrip(Text(Utf8(0xFEFF) + bmp)), bmp)) << "the leading mark is dropped";

  std::string above;
  for (char32_t c = 0x10000; c < 0x110000; ++c) above += Utf8(c);
  EXPECT_TRUE(SameBytes(RoundTrip(Text(above)), above));
  EXPECT_TRUE(SameBytes(RoundTrip(Encoded(above, EncodingUTF32)), above));
}

TEST_F(HtmlRoundTripTest, RandomMixedText) {
  const ScopedTestSeed seed(20261230);
  std::mt19937_64 rng(seed.seed());
  std::uniform_int_distribution<int> plane(0, 3);
  std::uniform_int_distribution<uint32_t> ascii(0, 0x7F), bmp(0x80, 0xFFFF), above(0x10000, 0x10FFFF);
  static constexpr char32_t kMarkup[] = {'&', '<', '>', '"', '\'', ';', '#', 'x', 0xFEFF, 0xFFFE};
  std::uniform_int_distribution<size_t> markup(0, std::size(kMarkup) - 1);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const size_t length = std::uniform_int_distribution<size_t>(1, n < 290 ? 64 : 20000)(rng);
    for (size_t i = 0; i < length; ++i) {
      char32_t c = 0;
      switch (plane(rng)) {
        case 0: c = ascii(rng); break;
        case 1: do c = bmp(rng); while (IsSurrogate(c)); break;
        case 2: c = above(rng); break;
        default: c = kMarkup[markup(rng)]; break;
      }
      if (i == 0 && IsByteOrderMark(c)) c = 'a';
      text += Utf8(c);
    }
    EXPECT_TRUE(SameBytes(RoundTrip(Text(text)), text)) << "text " << Hex(text.substr(0, 120));
  }
}

}  // namespace
}  // namespace zrv::testing
