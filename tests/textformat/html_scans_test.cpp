// The HTML codecs' scans and their direct writes into the builder's block, run
// in-process against the plain models (the block's growth is seen only there).
// The scans' form follows the CPU level, which the level runs of this program
// cap with ZRV_SIMD_LEVEL, so every form meets the same cases. The cases put the
// units that end a clean stretch at every offset of the scans' vectors and around
// the points where one loop hands over to another.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "html_reference.h"
#include "memory_faults.h"
#include "textformat/html_entities.h"

namespace zrv::testing {
namespace {

// Host strings of UTF-16 units in the machine's byte order.
host::StringRef Units(const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return host::MakeString(bytes, EncodingUTF16);
}

class HtmlScansTest : public BlockFaultTest {
 protected:
  static std::string Encode(const std::u16string& units) {
    host::StringRef s = Units(units);
    return Bytes(EncodingToHTML(s.get())).value_or("");
  }
  static std::string Decode(const std::u16string& units) {
    host::StringRef s = Units(units);
    return Bytes(DecodingToHTML(s.get())).value_or("");
  }
  static bool Ready(const std::string& bytes) {
    host::StringRef s = host::MakeString(bytes, EncodingUTF8);
    return StringIsHTMLready(s.get());
  }
};

// Every kind of unit that ends a clean stretch: the five ASCII specials, a named
// and an unnamed unit above ASCII, the longest name, a surrogate pair and a unit
// past the table's codes.
const std::u16string kStoppers[] = {u"\"", u"&", u"'", u"<", u">", u"\u00e9", u"\u0101",
                                    u"\u03d1", u"\U0001F600", u"\u2667", u"\u270f", u"\u2710", u"\u3042",
                                    u"\uffff"};

TEST_F(HtmlScansTest, EncodesAStopperAfterCleanStretchesOfEveryLength) {
  for (size_t before = 0; before <= 70; ++before) {
    for (const std::u16string& stopper : kStoppers) {
      for (const size_t after : std::initializer_list<size_t>{0, 1, 15, 16, 17, 40}) {
        const std::u16string units = std::u16string(before, u'a') + stopper + std::u16string(after, u'b');
        ASSERT_EQ(Encode(units), reference::HtmlEncode(units)) << before << " " << after;
      }
    }
  }
}

// Units above ASCII with short plain words between them, around the count of
// plain units after which the encoder goes back to its vector scan.
TEST_F(HtmlScansTest, EncodesMixedRunsAroundTheSwitchBackToTheScan) {
  for (size_t plain = 0; plain <= 20; ++plain) {
    std::u16string units;
    for (int word = 0; word < 6; ++word) {
      units += u"\u03bb\u03cc\U0001F600\u00e9\u03bf\u270f\u2710\uffff\u0080";
      units += std::u16string(plain, u'x');
      if (word % 2 == 1) units += u"<'";
    }
    ASSERT_EQ(Encode(units), reference::HtmlEncode(units)) << plain;
  }
}

// Growth one addition at a time, as the builder rules it: a unit needs
// 2 * used + 10 bytes, a reference of a name of L characters 2 * (used + L) + 8,
// and a block that is short grows to the need plus 4096.
std::vector<int32_t> ModelResizes(const std::u16string& units) {
  int64_t capacity = 2 * static_cast<int64_t>(units.size()) + 4096;
  int64_t used = 0;
  std::vector<int32_t> resizes;
  for (size_t i = 0; i < units.size(); ++i) {
    const std::string text = reference::HtmlEncode(units.substr(i, 1));
    const int64_t need = text.size() == 1 ? 2 * used + 10 : 2 * (used + static_cast<int64_t>(text.size()) - 2) + 8;
    if (need > capacity) {
      capacity = need + 4096;
      resizes.push_back(static_cast<int32_t>(capacity));
    }
    used += static_cast<int64_t>(text.size());
  }
  return resizes;
}

// Output that outgrows the first block, in references of every length and plain
// stretches, so that additions meet the end of the block at every offset: the
// block grows at the same additions, to the same sizes, as one addition at a time.
TEST_F(HtmlScansTest, GrowsAtTheSameAdditionsAsOneAtATime) {
  const std::u16string pieces[] = {u"<", u"\"", u"\u03d1", u"\u00e9", u"\U0001F600", u"abc", u"\u0101",
                                   std::u16string(37, u'p')};
  for (size_t shift = 0; shift < 12; ++shift) {
    std::u16string units(shift, u'a');
    for (size_t k = 0; units.size() < 6000; ++k) units += pieces[(k * 7 + shift) % std::size(pieces)];
    requests.clear();
    ASSERT_EQ(Encode(units), reference::HtmlEncode(units)) << shift;
    std::vector<int32_t> resizes;
    for (const BlockRequest& r : requests) {
      if (r.resize) resizes.push_back(r.size);
    }
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes, ModelResizes(units)) << shift;
  }
}

TEST_F(HtmlScansTest, DecodesAnAmpersandAtEveryOffsetAndNearTheEnd) {
  // Numbers of every digit count, and the runs that look like a number or a name
  // and are not: a sign after the digits, digits of other scripts, units that
  // pack to a name's bytes plus a zero byte.
  const std::u16string references[] = {
      u"&lt;",     u"&thetasym;", u"&#55357;&#56832;", u"&#x4a;",      u"&amp",     u"&#65",
      u"&;",       u"&",          u"&toolongname;",    u"&\u00e9;",    u"&a\u8000;", u"&#7;",
      u"&#39;",    u"&#972;",     u"&#8364;",          u"&#99999;",    u"&#00065;", u"&#65ab;",
      u"&#6-5;",   u"&#65-;",     u"&#-65;",           u"&#0;",        u"&#00000;", u"&#;",
      u"&#x;",     u"&#x0;",      u"&#xFFFF;",         u"&#xfF1-;",    u"&#X41;",   u"&#1\u0661;",
      u"&#\uff11;", u"&#5/;",      u"&#5:;",            u"&#123456;",   u"&#12345;", u"&lt\u8000;",
      u"&lt\u0100;", u"&Sigmaf;",  u"&sigmaf;",         u"&abcdefgh;",  u"&#;lt;",   u"&&lt;",
      std::u16string(u"&lt\0;", 5)};
  for (size_t before = 0; before <= 70; ++before) {
    for (const std::u16string& reference : references) {
      for (const size_t after : std::initializer_list<size_t>{0, 1, 7, 8, 9, 10, 33}) {
        const std::u16string units = std::u16string(before, u'a') + reference + std::u16string(after, u'b');
        ASSERT_EQ(Decode(units), reference::Utf8(reference::HtmlDecode(units))) << before << " " << after;
      }
    }
  }
}

TEST_F(HtmlScansTest, ReadyFindsABadByteAtEveryOffset) {
  for (size_t length = 1; length <= 100; ++length) {
    EXPECT_TRUE(Ready(std::string(length, 'a'))) << length;
    for (const char bad : {'"', '&', '\'', '<', '>', '\x80', '\xff'}) {
      for (size_t at = 0; at < length; ++at) {
        std::string bytes(length, 'a');
        bytes[at] = bad;
        ASSERT_FALSE(Ready(bytes)) << length << " " << at << " " << int{bad};
      }
    }
  }
}

}  // namespace
}  // namespace zrv::testing
