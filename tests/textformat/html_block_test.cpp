// The HTML codecs' and tag removal's builders: their first block sizes, where they
// grow, and what a block that cannot be had or cannot grow makes of the result.
// The fault seam of the memory blocks is inside the plug-in, out of the host
// boundary's reach, so these tests run the functions in-process.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory_faults.h"
#include "textformat/html_entities.h"
#include "textformat/html_tags.h"

namespace zrv::testing {
namespace {

class HtmlBlockTest : public BlockFaultTest {
 protected:

  static std::optional<std::string> Encode(const std::string& text) {
    host::StringRef s = host::MakeString(text, EncodingUTF8);
    return Bytes(EncodingToHTML(s.get()));
  }
  static std::optional<std::string> Decode(const std::string& text) {
    host::StringRef s = host::MakeString(text, EncodingUTF8);
    return Bytes(DecodingToHTML(s.get()));
  }
  // The same text as the host's UTF-16 form, which the codecs read through their
  // builder of UTF-16 units; text tagged UTF-8 they read in place.
  static std::optional<std::string> EncodeUtf16(const std::string& text) {
    host::StringRef s = host::Convert(host::MakeString(text, EncodingUTF8), EncodingUTF16);
    return Bytes(EncodingToHTML(s.get()));
  }
  static std::optional<std::string> DecodeUtf16(const std::string& text) {
    host::StringRef s = host::Convert(host::MakeString(text, EncodingUTF8), EncodingUTF16);
    return Bytes(DecodingToHTML(s.get()));
  }
  static std::optional<std::string> Remove(const std::string& text, const char* replacement) {
    host::StringRef s = host::MakeString(text, EncodingUTF8);
    host::StringRef r = replacement ? host::MakeString(replacement, EncodingUTF8) : host::StringRef();
    return Bytes(RemoveHTMLTagsWith(s.get(), r.get()));
  }
  static size_t Resizes() {
    size_t n = 0;
    for (const BlockRequest& r : requests) n += r.resize ? 1 : 0;
    return n;
  }
};

// On the UTF-16 form the codecs start from its byte length plus 4096, tag removal
// from the UTF-8 length plus 10.
TEST_F(HtmlBlockTest, FirstBlockSizes) {
  EXPECT_EQ(EncodeUtf16("ab\xC3\xA9"), "ab&eacute;");
  ASSERT_FALSE(requests.empty());
  EXPECT_FALSE(requests[0].resize);
  EXPECT_EQ(requests[0].size, 3 * 2 + 4096);

  requests.clear();
  EXPECT_EQ(DecodeUtf16("&lt;"), "<");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].size, 4 * 2 + 4096);

  requests.clear();
  EXPECT_EQ(Remove("a<b>\xC3\xA9", nullptr), "a\xC3\xA9");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].size, 6 + 10);
}

// The decoder's output is never longer than its input and plain removal's never
// longer than the text, so neither grows; the encoder grows once its references
// outrun the 4096 spare bytes.
TEST_F(HtmlBlockTest, OnlyLengtheningOutputGrows) {
  std::string dense;
  for (int i = 0; i < 20000; ++i) dense += "&#65536;&lt";
  EXPECT_TRUE(Decode(dense).has_value());
  EXPECT_EQ(Resizes(), 0u);
  EXPECT_TRUE(DecodeUtf16(dense).has_value());
  EXPECT_EQ(Resizes(), 0u);

  EXPECT_TRUE(Remove(std::string(100000, 'a') + "<" + std::string(100000, 'b'), nullptr).has_value());
  EXPECT_EQ(Resizes(), 0u);

  EXPECT_EQ(Encode(std::string(500, '<')).value_or("").size(), 2000u);
  EXPECT_EQ(Resizes(), 0u);  // 2000 units fit in 1000 + 4096 bytes
  EXPECT_EQ(Encode(std::string(5000, '<')).value_or("").size(), 20000u);
  EXPECT_GT(Resizes(), 0u);
  requests.clear();
  EXPECT_EQ(EncodeUtf16(std::string(500, '<')).value_or("").size(), 2000u);
  EXPECT_EQ(Resizes(), 0u);
  EXPECT_EQ(EncodeUtf16(std::string(5000, '<')).value_or("").size(), 20000u);
  EXPECT_GT(Resizes(), 0u);
}

TEST_F(HtmlBlockTest, NoBlockGivesNil) {
  refuse_new = true;
  EXPECT_EQ(Encode("a<b"), std::nullopt);
  EXPECT_EQ(Decode("a&lt;b"), std::nullopt);
  EXPECT_EQ(EncodeUtf16("a<b"), std::nullopt);
  EXPECT_EQ(DecodeUtf16("a&lt;b"), std::nullopt);
  EXPECT_EQ(Remove("a<b>c", nullptr), std::nullopt);
  EXPECT_EQ(Remove("a<b>c", "*"), std::nullopt);
}

// A block that cannot grow drops everything collected: the result is nil, not a
// part of it.
TEST_F(HtmlBlockTest, BlockThatCannotGrowGivesNil) {
  refuse_resize = true;
  const std::string quoted = std::string(5000, 'a') + std::string(5000, '"');
  for (const std::string& text : {std::string(5000, '<'), quoted}) {
    EXPECT_EQ(Encode(text), std::nullopt);
    EXPECT_EQ(EncodeUtf16(text), std::nullopt);
  }
  EXPECT_EQ(Remove("a<" + std::string(5000, 'x') + ">b", "**"), std::nullopt);
  EXPECT_EQ(Remove("a<" + std::string(5000, 'x') + ">b", "*"), "a" + std::string(5000, '*') + "b");
}

}  // namespace
}  // namespace zrv::testing
