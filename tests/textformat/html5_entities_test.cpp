// DecodingFromHTML5ZRV and EncodingToHTML5ZRV through the host: the cases that show
// each rule, the choices made where the peers say nothing, and how the text of a
// string is read. The peers themselves are held to every rule on generated and real
// texts in tests/differential/html5_peers_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using Html5EntitiesTest = PluginTest;

struct Case {
  std::string_view in;
  std::optional<std::string_view> want;  // nullopt: nil
};

TEST_F(Html5EntitiesTest, DecodingReadsTheStandardsReferences) {
  const Case cases[] = {
      {"&lt;p&gt; &amp &#128; &notit; &#x1F600;", "<p> & \u20ac \u00acit; \U0001F600"},
      {"&amp;amp; &AMP; &Amp;", "&amp; & &Amp;"},          // legacy upper case, no "Amp"
      {"&ampx; &amp-x &ampé", "&x; &-x &\u00e9"},          // legacy name, rest kept as text
      {"&notin; &notinx; &not", "\u2209 \u00acinx; \u00ac"},  // the longest name that fits
      {"&nGt; &fjlig; &acE;", "\u226b\u20d2 fj \u223e\u0333"},  // two code points
      {"&CounterClockwiseContourIntegral;", "\u2233"},    // the longest name
      {"&#65;&#x41;&#X41;&#65&#x41", "AAAAA"},             // ";" may be left out
      {"&#0; &#xD800; &#1114112; &#x110000;", "\ufffd \ufffd \ufffd \ufffd"},
      {"&#128;&#x9F;&#129;", "\u20ac\u0178\u0081"},        // 0x80..0x9F as Windows-1252
      {"a&#1;&#xB;&#x7F;&#xFDD0;&#xFFFE;&#x10FFFF;b", "ab"},  // dropped
      {"&#13;&#9;", "\r\t"},
      {"& &; &# &#; &#x; &#xg; &é; &\tamp;", "& &; &# &#; &#x; &#xg; &\u00e9; &\tamp;"},
      {"&&amp;&&", "&&&&"},
      {"&#1;", std::nullopt},  // nothing left
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    const StringResult got = CallString("DecodingFromHTML5ZRV", {Text(c.in)});
    EXPECT_EQ(got.bytes, c.want ? std::optional<std::string>(*c.want) : std::nullopt);
    if (got.bytes) {
      EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8});
    }
  }
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Nil()}), std::nullopt);
}

// Python's int() refuses decimal numbers of more than 4,300 digits, so
// html.unescape raises for such a reference; here it decodes by its value, as a
// shorter one would.
TEST_F(Html5EntitiesTest, DecodingReadsNumbersOfAnyLength) {
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Text("&#" + std::string(5000, '9') + ";x")}), "\ufffdx");
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Text("&#" + std::string(5000, '0') + "65;")}), "A");
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Text("&#x" + std::string(5000, '0') + "41")}), "A");
}

// The text of a string is what the text view gives: a UTF-8 string's bytes as
// they stand, raw bytes as Mac OS Roman, UTF-16 its characters. Ill-formed bytes
// pass through both directions; only the ASCII-only form writes U+FFFD for each
// ill-formed piece (the longest start of a well-formed sequence, or one byte).
TEST_F(Html5EntitiesTest, TheTextIsReadAsTheTextViewGivesIt) {
  const std::string broken = "a\xff&amp;\xe2\x82 \xed\xa0\x80&lt;\xc3";
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Tagged(broken, EncodingUTF8)}), "a\xff&\xe2\x82 \xed\xa0\x80<\xc3");
  EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Tagged(broken, EncodingUTF8), int32_t{0}}),
            "a\xff&amp;amp;\xe2\x82 \xed\xa0\x80&amp;lt;\xc3");
  EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Tagged(broken, EncodingUTF8), int32_t{1}}),
            "a&#65533;&amp;amp;&#65533; &#65533;&#65533;&#65533;&amp;lt;&#65533;");
  EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Tagged("\xf0\x9f\x98<\xe0\x80", EncodingUTF8), int32_t{1}}),
            "&#65533;&lt;&#65533;&#65533;");
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Raw("\x80&amp;\x8e")}), "\u00c4&\u00e9");
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Encoded("\u00e9&lt;\U0001F600", EncodingUTF16)}),
            "\u00e9<\U0001F600");
  EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Encoded("\U0001F600<", EncodingUTF16), int32_t{1}}), "&#128512;&lt;");
}

TEST_F(Html5EntitiesTest, EncodingOptionsCombine) {
  struct OptionCase {
    int32_t options;
    std::string_view in;
    std::string_view want;
  };
  const std::string_view text = "<a href='x'>\"é\" &amp; &#38; &x; 😀";
  const OptionCase cases[] = {
      {0, text, "&lt;a href=&#x27;x&#x27;&gt;&quot;é&quot; &amp;amp; &amp;#38; &amp;x; 😀"},
      {1, text, "&lt;a href=&#x27;x&#x27;&gt;&quot;&#233;&quot; &amp;amp; &amp;#38; &amp;x; &#128512;"},
      {2, text, "&lt;a href=&apos;x&apos;&gt;&quot;é&quot; &amp;amp; &amp;#38; &amp;x; 😀"},
      {4, text, "&lt;a href='x'&gt;\"é\" &amp;amp; &amp;#38; &amp;x; 😀"},
      {6, text, "&lt;a href='x'&gt;\"é\" &amp;amp; &amp;#38; &amp;x; 😀"},  // quotes alone wins
      {8, text, "&lt;a href=&#x27;x&#x27;&gt;&quot;é&quot; &amp; &#38; &amp;x; 😀"},
      {15, text, "&lt;a href='x'&gt;\"&#233;\" &amp; &#38; &amp;x; &#128512;"},
      {8, "&#x0x41; &#x0x; &#1114111; &#1114112; &#0; &amp &AMP; &a1;", 
       "&#x0x41; &amp;#x0x; &#1114111; &amp;#1114112; &#0; &amp;amp &AMP; &amp;a1;"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options) + ": " + std::string(c.in));
    const StringResult got = CallString("EncodingToHTML5ZRV", {Text(c.in), c.options});
    EXPECT_EQ(got.bytes, std::string(c.want));
    EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8});
  }
}

// Options are the four bits; anything else is no request this function knows.
TEST_F(Html5EntitiesTest, EncodingFailsForUnknownOptionsNilAndEmpty) {
  for (int32_t options : {-1, 16, 17, 256, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Text("a<b"), options}), std::nullopt) << options;
  }
  EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Nil(), int32_t{0}}), std::nullopt);
  EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Text(""), int32_t{0}}), std::nullopt);
}

// A short text is written in a buffer of the call's own; one whose references
// outgrow it (ill-formed bytes written as "&#65533;", eight bytes each) moves on to
// a block, at every length around the switch.
TEST_F(Html5EntitiesTest, ShortResultsThatOutgrowTheirBuffer) {
  for (size_t n : {500u, 511u, 512u, 513u, 600u, 677u, 678u, 1000u}) {
    std::string want;
    for (size_t k = 0; k < n; ++k) want += "&#65533;";
    EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Tagged(std::string(n, '\xff'), EncodingUTF8), int32_t{1}}), want)
        << n;
  }
}

// Long texts cross the encoder's slices and make its block grow many times.
TEST_F(Html5EntitiesTest, LongTextsGrowTheResult) {
  std::string in, escaped, decoded;
  for (int i = 0; i < 100000; ++i) {
    in += "<'é'>&";
    escaped += "&lt;&#x27;&#233;&#x27;&gt;&amp;";
  }
  EXPECT_EQ(CallBytes("EncodingToHTML5ZRV", {Text(in), int32_t{1}}), escaped);
  EXPECT_EQ(CallBytes("DecodingFromHTML5ZRV", {Text(escaped)}), in);
}

}  // namespace
}  // namespace zrv::testing
