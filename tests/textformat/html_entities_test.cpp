// The HTML entity codec, called through the host as a host program calls it.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "html_reference.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr uint32_t kSeed = 20261224;

// UTF-16 units as a host string tagged UTF-16, in the machine's byte order.
host::Value Units(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return Tagged(bytes, EncodingUTF16);
}

// A model result against a plug-in result, "" standing for nil.
::testing::AssertionResult SameResult(const std::optional<std::string>& got, const std::string& want) {
  if (got.has_value() && got->empty()) {
    return ::testing::AssertionFailure() << "an empty string in place of nil";
  }
  if (!got.has_value()) {
    if (want.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got nil";
  }
  if (*got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "first difference at byte " << at << " (lengths " << got->size()
                                       << " and " << want.size() << ")\n  got:  "
                                       << ::testing::PrintToString(got->substr(at, 40))
                                       << "\n  want: " << ::testing::PrintToString(want.substr(at, 40));
}

class HtmlEntitiesTest : public PluginTest {
 protected:
  std::optional<std::string> Encode(const host::Value& s) { return CallBytes("EncodingToHTMLZRV", {s}); }
  std::optional<std::string> Decode(const host::Value& s) { return CallBytes("DecodingFromHTMLZRV", {s}); }
  bool Ready(const host::Value& s) { return CallBoolean("StringIsHTMLreadyZRV", {s}); }
};

struct Case {
  std::string_view in;  // UTF-8
  std::string_view want;
};

TEST_F(HtmlEntitiesTest, EncodesSpecialAndNonAsciiCharacters) {
  const Case cases[] = {
      {"a<b & 'c'", "a&lt;b &amp; &#39;c&#39;"},
      {"\"x\" > y", "&quot;x&quot; &gt; y"},
      {"\xC3\xA9", "&eacute;"},                     // U+00E9
      {"\xC2\xA0", "&nbsp;"},                       // U+00A0
      {"\xE2\x82\xAC", "&euro;"},                   // U+20AC
      {"\xC2\x80", "&#128;"},                       // no name: decimal
      {"\xC4\x81", "&#257;"},                       // U+0101
      {"\xEF\xBF\xBD", "&#65533;"},                 // U+FFFD
      {"\xF0\x9F\x98\x80", "&#55357;&#56832;"},     // U+1F600, one reference per surrogate
      {"\t\n\x7f\x01", "\t\n\x7f\x01"},             // controls pass
      {"a\0b"sv, "a\0b"sv},                         // NUL passes
      {"\xCF\x83\xCF\x82", "&sigma;&sigmaf;"},      // U+03C3, U+03C2
      {"\xCE\x91\xCE\xB1", "&Alpha;&alpha;"},       // names differ in case only
      {"\xE2\x80\xA0\xE2\x80\xA1", "&dagger;&Dagger;"},
      {"\xCF\x91\xE2\x99\xA6", "&thetasym;&diams;"},  // the longest name; the last row
      {"\xEF\xBB\xBF" "a", "a"},                    // a leading mark is skipped
      {"\xEF\xBF\xBE" "a", "a"},                    // U+FFFE too
      {"a\xEF\xBB\xBF", "a&#65279;"},               // not further on
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", "&#65279;a"},  // only the first unit
      {"\xEF\xBB\xBF", ""},                         // only a mark: nil
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameResult(Encode(Text(c.in)), std::string(c.want))) << ::testing::PrintToString(c.in);
  }
  EXPECT_EQ(Encode(Nil()), std::nullopt);
  EXPECT_EQ(CallString("EncodingToHTMLZRV", {Text("<")}).encoding, uint32_t{EncodingUTF8});
  // The text is read through the host's conversion, whatever its encoding.
  EXPECT_EQ(Encode(Encoded("caf\xC3\xA9", EncodingWindowsLatin1)), "caf&eacute;");
  EXPECT_EQ(Encode(Encoded("\xC3\xA9<", EncodingUTF16)), "&eacute;&lt;");
}

// Every unit of the Basic Multilingual Plane once, the surrogates as pairs, in one
// text: the direct index and the scans against the walk of the independent table.
TEST_F(HtmlEntitiesTest, EncodesEveryBmpUnitAsTheTableWalkDoes) {
  std::u16string units = u"a";
  for (uint32_t u = 1; u <= 0xFFFF; ++u) {
    if (u < 0xD800 || u > 0xDFFF) units += static_cast<char16_t>(u);
  }
  for (uint32_t k = 0; k < 0x400; ++k) {
    units += static_cast<char16_t>(0xD800 + k);
    units += static_cast<char16_t>(0xDC00 + k);
  }
  const std::optional<std::string> encoded = Encode(Units(units));
  ASSERT_TRUE(SameResult(encoded, reference::HtmlEncode(units)));
  EXPECT_EQ(Decode(Text(*encoded)), reference::Utf8(units));
}

TEST_F(HtmlEntitiesTest, DecodesReferences) {
  const Case cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#39;", "'"},
      {"&sigma;", "\xCF\x83"},           // U+03C3, not &sigmaf;
      {"&sigmaf;", "\xCF\x82"},
      {"&sup;", "\xE2\x8A\x83"},         // U+2283
      {"&or;", "\xE2\x88\xA8"},          // U+2228
      {"&epsilon;", "\xCE\xB5"},
      {"&thetasym;", "\xCF\x91"},        // eight units, the longest run that is read
      {"&nbsp;x", "\xC2\xA0x"},
      {"&Dagger;&dagger;", "\xE2\x80\xA1\xE2\x80\xA0"},
      {"&#x41;&#x4a;&#x4A;", "AJJ"},
      {"&#65;&#00065;", "AA"},
      {"&#65ab;c", "Ac"},                // the rest of the run goes with it
      {"&#x41x;", "A"},
      {"&#xffff;", "\xEF\xBF\xBF"},
      {"&#65535;", "\xEF\xBF\xBF"},
      {"&amp", "&"},                     // a reference may end the text
      {"&#65", "A"},
      {"x&lt", "x<"},
      {"&#55357;&#56832;", "\xF0\x9F\x98\x80"},    // the encoder's pair comes back
      {"&#xD83D;&#xDE00;", "\xF0\x9F\x98\x80"},
      {"&#65536;", "\xF0\x90\x80\x80"},            // five decimal digits past 0xFFFF:
      {"&#99999;", "\xF0\x98\x9A\x9F"},            // the character, as a pair
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},    // a leading mark is kept
      {"&&amp;", "&&"},
      {"a&b&lt;", "a&b<"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameResult(Decode(Text(c.in)), std::string(c.want))) << c.in;
  }
  EXPECT_EQ(Decode(Nil()), std::nullopt);
  EXPECT_EQ(Decode(Text("")), std::nullopt);
  EXPECT_EQ(CallString("DecodingFromHTMLZRV", {Text("&lt;")}).encoding, uint32_t{EncodingUTF8});
}

TEST_F(HtmlEntitiesTest, LeavesWhatIsNoReference) {
  const std::string_view unchanged[] = {
      "&am;",           // the beginning of a name
      "&AMP;",          // names are case-sensitive
      "&Sigmaf;",
      "&Amp;",
      "&#X41;",         // only a lower-case x marks hex
      "&#x1F600;",      // seven units: too long for a number
      "&#128512;",
      "&#0;",           // zero
      "&#x0;",
      "&#-65;",         // a minus sign anywhere
      "&#6-5;",
      "&#;",            // no digits
      "&#x;",
      "&#a;",
      "&amp more",      // no ";" and not at the end: a run of more than eight
      "&abcdefghij;",   // ten units
      "&thetasymx;",    // nine units
      "&abcdefgh;",     // eight units, no name
      "&",              // an "&" at the end
      "&;",             // an empty run
      "x&",
      "&lt\0;"sv,       // a NUL in the run
      "&lt\xC3\xA9;",   // a unit beyond ASCII in the run
      "&\xF0\x9F\x98\x80;",
      "&lt b",          // the run runs to the end
  };
  for (std::string_view in : unchanged) {
    EXPECT_TRUE(SameResult(Decode(Text(in)), std::string(in))) << ::testing::PrintToString(in);
  }
  // An "&" that starts no reference is kept, and the run is read again as text.
  EXPECT_EQ(Decode(Text("&a&amp;")), "&a&");
  EXPECT_EQ(Decode(Text("&abcdefghi&lt;")), "&abcdefghi<");
}

// Every name of the independent table, closed by ";" and ending the text.
TEST_F(HtmlEntitiesTest, DecodesEveryName) {
  for (const reference::HtmlEntity& e : reference::kHtmlEntities) {
    const std::string want = reference::Utf8(std::u16string(1, static_cast<char16_t>(e.code)));
    std::string closed = "&";
    closed += e.name;
    closed += ';';
    ASSERT_EQ(Decode(Text(closed)), want) << e.name;
    // Without ";" at the very end of the text.
    std::string ending = "x&";
    ending += e.name;
    std::string wantEnding = "x";
    wantEnding += want;
    ASSERT_EQ(Decode(Text(ending)), wantEnding) << e.name;
  }
}

// Random texts rich in the characters that matter, at lengths around the scans'
// blocks and the slices the output is collected in, against the models; and the
// round trip.
TEST_F(HtmlEntitiesTest, MatchesTheModelsOnRandomText) {
  std::cout << "[   seed   ] " << kSeed << "\n";
  std::mt19937 rng(kSeed);
  static const std::u16string_view kPieces[] = {
      u"&", u";", u"#", u"x", u"0", u"6", u"5", u"9", u"-", u"a", u"F", u"amp", u"lt", u"thetasym",
      u"sigma", u"Sigma", u"<", u">", u"'", u"\"", u" ", u"\u00e9", u"\u03c3", u"\u20ac", u"\U0001F600",
      u"\ufeff", std::u16string_view(u"\0", 1), u"plain text without anything to do ",
  };
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  const size_t lengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 503, 504, 505, 1000, 8191, 8193, 40000};
  for (size_t length : lengths) {
    for (int round = 0; round < 4; ++round) {
      std::u16string units;
      while (units.size() < length) units += kPieces[piece(rng)];
      const std::optional<std::string> encoded = Encode(Units(units));
      ASSERT_TRUE(SameResult(encoded, reference::HtmlEncode(units))) << "length " << length;
      ASSERT_TRUE(SameResult(Decode(Units(units)), reference::Utf8(reference::HtmlDecode(units))))
          << "length " << length;
      const size_t skipped = units[0] == 0xFEFF ? 1 : 0;
      if (encoded) {
        EXPECT_EQ(Decode(Text(*encoded)), reference::Utf8(units.substr(skipped)));
      }
    }
  }
}

// Output far longer than the input makes the builder grow many times.
TEST_F(HtmlEntitiesTest, EncodesTextThatGrowsManyTimes) {
  const std::string in(100000, '<');
  std::string want;
  for (size_t i = 0; i < in.size(); ++i) want += "&lt;";
  EXPECT_TRUE(SameResult(Encode(Text(in)), want));
  EXPECT_TRUE(SameResult(Decode(Text(want)), in));
}

TEST_F(HtmlEntitiesTest, TellsWhetherTextIsReady) {
  struct ReadyCase {
    host::Value s;
    bool want;
    std::string_view why;
  };
  const ReadyCase cases[] = {
      {Nil(), true, "nil"},
      {Text(""), true, "empty UTF-8"},
      {Text("Hello, world!"), true, "plain"},
      {Text("a\0b\t\x7f"sv), true, "controls and NUL"},
      {Tagged("abc", EncodingASCII), true, "ASCII"},
      {Tagged("abc", EncodingMacRoman), true, "MacRoman"},
      {Tagged("abc", EncodingWindowsLatin1), true, "Windows Latin 1"},
      {Tagged("", EncodingMacRoman), true, "empty MacRoman"},
      {Text("say \"hi\""), false, "quotation mark"},
      {Text("a&b"), false, "ampersand"},
      {Text("it's"), false, "apostrophe"},
      {Text("a<b"), false, "less-than sign"},
      {Text("a>b"), false, "greater-than sign"},
      {Text("caf\xC3\xA9"), false, "UTF-8 beyond ASCII"},
      {Tagged("caf\xE9", EncodingWindowsLatin1), false, "Latin 1 beyond ASCII"},
      {Tagged("", EncodingUTF16), false, "empty UTF-16"},
      {Encoded("abc", EncodingUTF16), false, "UTF-16"},
      {Raw(""), false, "empty raw bytes"},
      {Raw("abc"), false, "raw bytes"},
      {Encoded("abc", EncodingUTF32), false, "UTF-32"},
  };
  for (const ReadyCase& c : cases) EXPECT_EQ(Ready(c.s), c.want) << c.why;
}

// Ready means the encoder gives the same characters back: every ASCII byte alone.
TEST_F(HtmlEntitiesTest, ReadyExactlyWhenTheEncoderChangesNothing) {
  for (int b = 0; b < 128; ++b) {
    const std::string in(1, static_cast<char>(b));
    EXPECT_EQ(Ready(Text(in)), Encode(Text(in)) == in) << "byte " << b;
  }
}

// A host that cannot convert to UTF-16: both codecs give nil and keep nothing.
TEST(HtmlEntitiesOnLimitedHost, NoConversionGivesNil) {
  host::ScopedRuntimeSwitches switches;
  host::Runtime::HideEntry("REALConvertString");
  const std::unique_ptr<host::Plugin> limited = host::Plugin::Load(PluginPath(), {.private_copy = true});
  for (const char* name : {"EncodingToHTMLZRV", "DecodingFromHTMLZRV"}) {
    const host::CallResult result = CheckedCall(*limited, name, {Text("a<b&lt;")});
    EXPECT_TRUE(std::get<host::StringRef>(result.value).is_nil()) << name;
  }
}

}  // namespace
}  // namespace zrv::testing
