// The RFC 2045 quoted-printable rows through the host: the encoder's lines and
// options, the decoder's lenient cases, and the checker's report on each kind of
// problem planted at the start, the middle and the end of a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "first_difference.h"
#include "plugin_fixture.h"
#include "test_seed.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;

constexpr const char* kEncode = "EncodingToQuotedPrintableRFCZRV";
constexpr const char* kDecode = "DecodingFromQuotedPrintableRFCZRV";
constexpr const char* kCheck = "QuotedPrintableProblemsZRV";

class QuotedPrintableRfcTest : public PluginTest {
 protected:
  std::optional<std::string> Encode(std::string_view s, int32_t lineLength, int32_t options) const {
    const StringResult r = CallString(kEncode, {Raw(s), lineLength, options});
    if (r.bytes) {
      EXPECT_EQ(r.encoding, EncodingUTF8);
    }
    return r.bytes;
  }
  std::optional<std::string> Decode(std::string_view s) const {
    const StringResult r = CallString(kDecode, {Raw(s)});
    if (r.bytes) {
      EXPECT_EQ(r.encoding, EncodingNone);
    }
    return r.bytes;
  }
  // The report with an LF after every line, the last one too, as the cases write it.
  std::string Check(std::string_view s, int32_t lineLength = 76) const {
    const std::optional<std::string> report = CallBytes(kCheck, {Raw(s), lineLength});
    return report.has_value() ? *report + "\n" : "";
  }
};

// The lines of encoded text, each without its line end, and whether each ends in a
// soft break.
std::vector<std::string> Lines(std::string_view text, std::string_view lineEnd) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t at = text.find(lineEnd, from);
    if (at == std::string_view::npos) {
      lines.emplace_back(text.substr(from));
      break;
    }
    lines.emplace_back(text.substr(from, at - from));
    from = at + lineEnd.size();
  }
  return lines;
}

TEST_F(QuotedPrintableRfcTest, EncodesAsTheStandardSays) {
  struct Case {
    std::string in;
    int32_t lineLength, options;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"abc", 76, 0, "abc"},  // no final soft break
      {"abc\r\n", 76, 0, "abc\r\n"},
      {"a\nb\rc\r\nd\n\re", 76, 0, "a\r\nb\r\nc\r\nd\r\n\r\ne"},  // LF CR is two breaks
      {"a\nb", 76, 2, "a\nb"},
      {"a b\t", 76, 0, "a b=09"},  // a blank at the end
      {"a \r\nb\t\nc", 76, 0, "a=20\r\nb=09\r\nc"},
      {"=\x7f\xff\x01\t", 76, 0, "=3D=7F=FF=01=09"},
      {"\r\n \n", 76, 1, "=0D=0A =0A"},  // binary: no line breaks at all
      {"caf\xc3\xa9", 76, 0, "caf=C3=A9"},
      {"x", 3, 0, std::nullopt},
      {"x", 999, 0, std::nullopt},
      {"x", 76, 8, std::nullopt},
      {"x", 76, -1, std::nullopt},
      {"", 76, 0, std::nullopt},
      // At 4 every escape has a line of its own; the last line may use the "=" 's place.
      {"==", 4, 0, "=3D=\r\n=3D"},
      {"abcd", 4, 0, "abcd"},
      {"abcde", 4, 0, "abc=\r\nde"},
      {"abcdef", 5, 0, "abcd=\r\nef"},
      {"abc=", 6, 0, "abc=3D"},
      {"abc=", 5, 0, "abc=\r\n=3D"},
      {"ab=", 5, 0, "ab=3D"},
      {"abc \n", 6, 0, "abc=20\r\n"},
      {"abcd \n", 6, 0, "abcd=\r\n=20\r\n"},
      // Whole UTF-8 sequences move to the next line; broken ones are single bytes.
      {"ab\xc3\xa9", 8, 4, "ab=C3=A9"},
      {"ab\xc3\xa9", 7, 4, "ab=\r\n=C3=A9"},
      {"ab\xc3\xa9", 7, 0, "ab=C3=\r\n=A9"},
      {"\xf0\x9f\x98\x80", 11, 4, "=F0=9F=98=\r\n=80"},  // cannot fit a line: the length wins
      {"\xf0\x9f\x98\x80", 12, 4, "=F0=9F=98=80"},
      {"a\xf0\x9f\x98\x80" "b", 13, 4, "a=\r\n=F0=9F=98=80b"},
      {"ab\xc3(", 8, 4, "ab=C3("},
      {"a\xed\xa0\x80", 9, 4, "a=ED=A0=\r\n=80"},  // a surrogate is no sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in) + " at " + std::to_string(c.lineLength) + " options " + std::to_string(c.options));
    EXPECT_EQ(Encode(c.in, c.lineLength, c.options), c.want);
  }
  EXPECT_EQ(CallBytes(kEncode, {Nil(), 76, 0}), std::nullopt);
}

TEST_F(QuotedPrintableRfcTest, LinesKeepTheirLengthAndDecodeBack) {
  const ScopedTestSeed seed(20261231);
  std::mt19937_64 rng(seed.seed());
  const std::string pieces[] = {"a", "Z", " ", "\t", "=", "\r\n", "\n", "\r", "\xc3\xa9", "\xe2\x82\xac",
                                "\xf0\x9f\x98\x80", "\xff", "\x80", "\x00"s, "xyz", "  "};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 300; ++round) {
    std::string in;
    const size_t count = 1 + static_cast<size_t>(rng() % 200);
    for (size_t k = 0; k < count; ++k) in += pieces[pick(rng)];
    const int32_t lineLength = static_cast<int32_t>(4 + static_cast<size_t>(rng() % 80));
    const int32_t options = static_cast<int32_t>(static_cast<size_t>(rng() % 8));
    SCOPED_TRACE(Hex(in) + " at " + std::to_string(lineLength) + " options " + std::to_string(options));
    const std::optional<std::string> out = Encode(in, lineLength, options);
    ASSERT_TRUE(out.has_value());
    const std::string lineEnd = (options & 2) != 0 ? "\n" : "\r\n";
    for (const std::string& line : Lines(*out, lineEnd)) {
      EXPECT_LE(line.size(), static_cast<size_t>(lineLength)) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      if (!line.empty()) {
        EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << line;
      }
    }
    EXPECT_FALSE(out->size() >= lineEnd.size() + 1 &&
                 out->compare(out->size() - lineEnd.size() - 1, std::string::npos, "=" + lineEnd) == 0)
        << "final soft break";
    // Text comes back with its breaks as the chosen line end; binary as it was.
    std::string want = in;
    if ((options & 1) == 0) {
      want.clear();
      for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' || in[i] == '\n') {
          if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
          want += lineEnd;
        } else {
          want += in[i];
        }
      }
    }
    EXPECT_TRUE(SameBytes(Decode(*out), want));
    // The checker finds nothing, but a split sequence where it was allowed: without
    // the option, or on lines too short for a 4-byte sequence's 12 characters.
    std::string report = Check(*out, lineLength);
    if ((options & 4) == 0 || lineLength < 13) {
      std::string kept;
      for (const std::string& line : Lines(report, "\n")) {
        if (!line.empty() && line.find("UTF-8 sequence split") == std::string::npos) kept += line + "\n";
      }
      report = kept;
    }
    EXPECT_EQ(report, "");
  }
}

TEST_F(QuotedPrintableRfcTest, DecodesLeniently) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"=41=4a=4A", "AJJ"},
      {"a=\r\nb", "ab"},
      {"a=\nb", "ab"},
      {"a= \t\r\nb", "ab"},   // blanks padded after the "="
      {"a=\rb", "ab"},        // a lone CR after "=" ends the line too
      {"a=", "a"},            // "=" at the end
      {"a=  ", "a"},
      {"=G1X", "=G1X"},       // not hex: kept
      {"=4", "=4"},           // cut short: kept
      {"= 41", "= 41"},       // blanks and then no line end: kept
      {"a= x\r\nb", "a= x\r\nb"},
      {"a\r\nb\rc\nd", "a\r\nb\rc\nd"},  // line ends as they stand
      {"\xff=FF", "\xff\xff"},
      {"=", std::nullopt},
      {"=\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    EXPECT_EQ(Decode(c.in), c.want);
  }
  EXPECT_EQ(CallBytes(kDecode, {Nil()}), std::nullopt);
}

TEST_F(QuotedPrintableRfcTest, ReportsEachProblemWhereItIs) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string line76(76, 'x');
  const Case cases[] = {
      {"abc\r\ndef\r\n", ""},
      {"abc\ndef\n", ""},  // LF line ends throughout
      {"abc=\r\ndef=3D\r\n", ""},
      {line76 + "\r\n", ""},
      {line76 + "y\r\n", "1:77: line longer than 76 bytes\n"},
      {line76 + "y=ZZ\r\n", "1:77: line longer than 76 bytes\n1:78: \"=\" not followed by two hex digits or a line end\n"},
      // Blanks before the line end: at the start, middle and end of a line.
      {" \r\nx\r\n", "1:1: blank before the line end\n"},
      {"ab \t\r\n", "1:3: blank before the line end\n"},
      {"a b\r\nab ", "2:3: blank before the line end\n"},
      {"ab= \r\n", "1:4: blank before the line end\n"},  // a padded soft break
      // Bare CR and LF.
      {"\rab\r\n", "1:1: bare CR\n"},
      {"a\rb\r\n", "1:2: bare CR\n"},
      {"ab\r\ncd\n", "2:3: bare LF\n"},
      {"ab\ncd\r\n", "2:3: bare CR\n"},  // an LF text
      // Escapes.
      {"=G1ab\r\n", "1:1: \"=\" not followed by two hex digits or a line end\n"},
      {"ab=4\r\n", "1:3: \"=\" not followed by two hex digits or a line end\n"},
      {"ab=4", "1:3: \"=\" not followed by two hex digits or a line end\n"},
      {"a= b\r\n", "1:2: \"=\" not followed by two hex digits or a line end\n"},
      {"ab=", ""},  // a soft break at the end
      // Bytes that must be encoded.
      {"\x80" "ab\r\n", "1:1: byte 0x80 must be encoded\n"},
      {"a\x01" "b\r\n", "1:2: byte 0x01 must be encoded\n"},
      {"ab\x7f", "1:3: byte 0x7F must be encoded\n"},
      // UTF-8 split by a soft break, at the "=" of the break.
      {"ab=C3=\r\n=A9\r\n", "1:6: UTF-8 sequence split by a soft line break\n"},
      {"=E2=82=\r\n=AC", "1:7: UTF-8 sequence split by a soft line break\n"},
      {"=E2=\r\nx", ""},  // a broken sequence, not a split one
      {"=C3=\r\n\r\n=A9", ""},  // a hard break between
      {"\t\r\n=zz\x80\r", "1:1: blank before the line end\n2:1: \"=\" not followed by two hex digits or a line end\n"
                          "2:4: byte 0x80 must be encoded\n2:5: bare CR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    EXPECT_EQ(Check(c.in), c.want);
  }
  EXPECT_EQ(Check("abcdef\r\n", 4), "1:5: line longer than 4 bytes\n");
  EXPECT_EQ(Check(line76 + "y", 0), "1:77: line longer than 76 bytes\n");  // 0: the standard's 76
  EXPECT_EQ(CallBytes(kCheck, {Nil(), 76}), std::nullopt);
  EXPECT_EQ(CallBytes(kCheck, {Raw("a\x80"), 76}).has_value(), true);
  EXPECT_EQ(CallString(kCheck, {Raw("a\x80"), 76}).encoding, EncodingUTF8);
}

}  // namespace
}  // namespace zrv::testing
