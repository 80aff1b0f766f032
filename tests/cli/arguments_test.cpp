// zrv's reading of argument texts and printing of results, in process: the value
// parsers, the string forms (bytes and tag of the host string each one makes), the
// output formats, and the resolution and messages of a call against the test plug-in.
#include "arguments.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "calls.h"
#include "host.h"
#include "plugin_fixture.h"
#include "scratch_directory.h"

namespace zrv::cli {
namespace {

using ::zrv::testing::Describe;
using ::zrv::testing::ScratchDirectory;

// The sign applies to the whole magnitude, so "-0x80000000" is read as minus 2147483648 and just
// fits, while the next test refuses the same digits without the sign. Leading zeros carry no
// meaning: "0046" is 46, not the octal 38, and a long run of zeros before 12 does not count as
// overflow.
TEST(CliParseInteger, ReadsDecimalAndHexWithinInt32) {
  struct Case {
    std::string_view text;
    int32_t want;
  };
  constexpr Case kCases[] = {
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"0046", 46},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0x7FFFFFFF", INT32_MAX},
      {"0x7fffffff", INT32_MAX},
      {"-0x80000000", INT32_MIN},
      {"0X1a", 26},
      {"-0x1", -1},
      {"000000000000000000000000000012", 12},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ParseInteger(c.text), c.want) << c.text;
  }
}

// Two refusals are kept apart: text that is malformed and a number that is out of range.
// "99999999999999999999x" must get the first message although its digits overflow long before the
// x, so a parser may not report the range before it has looked at the whole text.
TEST(CliParseInteger, RefusesWhatIsNotAnInt32) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  constexpr Case kCases[] = {
      {"", "\"\" is not an integer"},
      {"-", "\"-\" is not an integer"},
      {"0x", "\"0x\" is not an integer"},
      {"12abc", "\"12abc\" is not an integer"},
      {" 1", "\" 1\" is not an integer"},
      {"1 ", "\"1 \" is not an integer"},
      {"1.0", "\"1.0\" is not an integer"},
      {"0xG", "\"0xG\" is not an integer"},
      {"--1", "\"--1\" is not an integer"},
      {"99999999999999999999x", "\"99999999999999999999x\" is not an integer"},
      {"2147483648", "\"2147483648\" does not fit in a 32-bit integer"},
      {"-2147483649", "\"-2147483649\" does not fit in a 32-bit integer"},
      {"0xFFFFFFFF", "\"0xFFFFFFFF\" does not fit in a 32-bit integer"},  // a value, not bits
      {"0x80000000", "\"0x80000000\" does not fit in a 32-bit integer"},
      {"99999999999999999999999999",
       "\"99999999999999999999999999\" does not fit in a 32-bit integer"},
  };
  for (const Case& c : kCases) {
    // EXPECT_THROW would check only the type, and the message matters here too. ADD_FAILURE does
    // not end the test, so the remaining rows still run after one text is wrongly accepted.
    try {
      ParseInteger(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const ArgumentError& e) {
      // The expected side is a string_view, so this compares characters and not pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// Exact equality is right here because both the literal and the parsed text round to the nearest
// double; "0x1p-2" is 1 times 2 to the power -2, exactly 0.25. Overflow is a result and not an
// error: strtod sets errno to ERANGE for "1e999", so a parser that refused on errno alone would
// fail that row.
TEST(CliParseDouble, ReadsWhatStrtodReadsInFull) {
  struct Case {
    std::string_view text;
    double want;
  };
  const Case kCases[] = {
      {"0.1", 0.1},
      {"-2.5", -2.5},
      {"1e300", 1e300},
      {"1E-5", 1e-5},
      {".5", 0.5},
      {"46", 46.0},
      {"0x1p-2", 0.25},
      {"inf", std::numeric_limits<double>::infinity()},
      {"-Infinity", -std::numeric_limits<double>::infinity()},
      {"5e-324", 5e-324},
      {"1e-400", 0.0},  // below the smallest subnormal: the nearest double
      {"1e999", std::numeric_limits<double>::infinity()},  // beyond the largest
      {"-1e999", -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ParseDouble(c.text), c.want) << c.text;
  }
  // Minus zero compares equal to zero, so the table could not tell the two apart; the sign bit has
  // to be tested separately.
  const double negative_zero = ParseDouble("-0");
  EXPECT_EQ(negative_zero, 0.0);
  EXPECT_TRUE(std::signbit(negative_zero));
  // A NaN is unequal even to itself, so these cannot be rows of the table either.
  EXPECT_TRUE(std::isnan(ParseDouble("nan")));
  EXPECT_TRUE(std::isnan(ParseDouble("-NaN")));
}

TEST(CliParseDouble, RefusesPartials) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // The text with the NUL needs its explicit length of 3, or the view would end after the "1". Its
  // literal is in two pieces because "\02" in one piece would be a single octal escape. In the
  // message the NUL appears as \x00 followed by the plain digit 2.
  constexpr Case kCases[] = {
      {"", "\"\" is not a number"},
      {"1.5x", "\"1.5x\" is not a number"},
      {"1,5", "\"1,5\" is not a number"},
      {" 1", "\" 1\" is not a number"},  // strtod would skip the blank
      {"1 ", "\"1 \" is not a number"},
      {"e5", "\"e5\" is not a number"},
      {std::string_view("1\0"
                        "2",
                        3),
       "\"1\\x002\" is not a number"},  // a NUL ends strtod
  };
  for (const Case& c : kCases) {
    try {
      ParseDouble(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(CliParseBoolean, ReadsTheFourWordsOnly) {
  EXPECT_TRUE(ParseBoolean("true"));
  EXPECT_TRUE(ParseBoolean("1"));
  EXPECT_FALSE(ParseBoolean("false"));
  EXPECT_FALSE(ParseBoolean("0"));
  // "01", "2" and "-1" show that the text is matched as a word, not read as an integer and tested
  // for nonzero.
  for (std::string_view text : {"True", "TRUE", "yes", "2", "", "01", "-1"}) {
    EXPECT_THROW(ParseBoolean(text), ArgumentError) << text;
  }
}

TEST(CliHex, DecodesEitherCaseAndEncodesUpperCase) {
  EXPECT_EQ(DecodeHex(""), "");
  // The length is given because the first byte is a NUL, at which a plain literal would end and
  // compare as empty.
  EXPECT_EQ(DecodeHex("00fF"), std::string("\x00\xFF", 2));
  EXPECT_EQ(DecodeHex("C3a9"), "\xC3\xA9");
  // Odd digit counts are refused, not padded, and neither blanks nor a 0x prefix are skipped.
  // Refusal is an empty optional, which differs from the empty string that "" decodes to.
  for (std::string_view bad : {"0", "ABC", "0G", "0 1", "0x00", "-1"}) {
    EXPECT_EQ(DecodeHex(bad), std::nullopt) << bad;
  }
  // All 256 byte values go through both directions, giving 512 digits. The upper half matters
  // where char is signed: a byte such as FF must not be sign-extended before its two digits are
  // taken.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string hex = EncodeHex(all);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(hex.size() - 4), "FEFF");
  EXPECT_EQ(DecodeHex(hex), all);
}

// The comparison is of text, so "-0" and "0" are distinct here although the doubles compare equal.
// Shortest means that 0.1 stays "0.1" while a third needs 16 digits to be told from its
// neighbours.
TEST(CliFormatDouble, ShortestTextThatReadsBack) {
  struct Case {
    double d;
    std::string_view want;
  };
  const Case kCases[] = {
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {46.0, "46"},
      {1e300, "1e+300"},
      {1.0 / 3.0, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatDouble(c.d), c.want);
  }
  // These values have no fixed expected text; the rule is only that ParseDouble gives back the
  // identical double, also for the subnormal 1e-310.
  for (double d : {0.1, 2.0 / 3.0, 1e-310, 123456789.125, -9.87654321e100}) {
    EXPECT_EQ(ParseDouble(FormatDouble(d)), d) << FormatDouble(d);
  }
}

// In the kBytes style the output is the string's exact bytes, and a newline is added only for a
// terminal and only if the string is not nil. Nil and empty therefore look the same when not on a
// terminal. The kHex and kDescribe styles end with a newline in each case and write nil as a word.
TEST(CliFormatValue, EachTypeAndStringStyle) {
  const host::Value text = host::MakeString("\xC3\xA9", EncodingUTF8);
  const host::Value empty = host::MakeString("", EncodingUTF16);
  const host::Value nil = host::StringRef();
  // Rows point at the three values above, so these must outlive the table.
  struct Case {
    const host::Value* value;
    StringStyle style;
    bool terminal;
    std::string_view want;
  };
  const Case kCases[] = {
      {&text, StringStyle::kBytes, false, "\xC3\xA9"},
      {&text, StringStyle::kBytes, true, "\xC3\xA9\n"},
      {&nil, StringStyle::kBytes, false, ""},
      {&nil, StringStyle::kBytes, true, ""},
      {&empty, StringStyle::kBytes, false, ""},
      {&empty, StringStyle::kBytes, true, "\n"},
      {&text, StringStyle::kHex, false, "C3A9\n"},
      {&nil, StringStyle::kHex, true, "nil\n"},
      {&empty, StringStyle::kHex, false, "\n"},
      {&text, StringStyle::kDescribe, false, "UTF8 C3A9\n"},
      {&nil, StringStyle::kDescribe, false, "nil\n"},
      {&empty, StringStyle::kDescribe, false, "UTF16 \n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatValue(*c.value, c.style, c.terminal), c.want)
        << static_cast<int>(c.style) << " " << c.terminal;
  }
  // Numbers and booleans ignore the style and end in a newline whether or not the output is a
  // terminal.
  for (StringStyle style : {StringStyle::kBytes, StringStyle::kHex, StringStyle::kDescribe}) {
    EXPECT_EQ(FormatValue(host::Value(int32_t{-46}), style, true), "-46\n");
    EXPECT_EQ(FormatValue(host::Value(0.5), style, false), "0.5\n");
    EXPECT_EQ(FormatValue(host::Value(true), style, false), "true\n");
    EXPECT_EQ(FormatValue(host::Value(false), style, true), "false\n");
  }
}

// The string forms, each checked by the bytes and the tag of the host string it
// makes, and by the host's live references once that string is gone.
TEST(CliMakeStringArgument, EachFormMakesItsString) {
  struct Case {
    std::string_view arg;
    std::string_view want;  // as --describe shows it
  };
  // Only the first prefix is taken off, so "text:hex:00" keeps "hex:00" as its text. The converted
  // forms show little-endian units: U+00E9 becomes E900 in UTF-16 and E9000000 in UTF-32. A plus
  // sign alone does not make a form: in "x+y:1" no known form follows it, and in "1+-" and "a b+-"
  // what stands before it does not pass as an encoding word, so all three stay plain text.
  const Case kCases[] = {
      {"abc", "UTF8 616263"},
      {"", "UTF8 "},
      {"\xC3\xA9", "UTF8 C3A9"},
      {"nil", "nil"},
      {"Nil", "UTF8 4E696C"},  // the prefixes and words are lower case and exact
      {"text:nil", "UTF8 6E696C"},
      {"text:hex:00", "UTF8 6865783A3030"},
      {"text:", "UTF8 "},
      {"raw:\xC3\xA9", "None C3A9"},
      {"raw:", "None "},
      {"hex:00ff", "None 00FF"},
      {"hex:", "None "},
      {"utf16:\xC3\xA9", "UTF16 E900"},
      {"utf32:\xC3\xA9", "UTF32 E9000000"},
      {"ascii:abc", "ASCII 616263"},
      {"macroman:\xC3\xA9", "MacRoman 8E"},
      {"latin1:\xE2\x82\xAC", "WindowsLatin1 80"},  // the euro sign of Windows Latin 1
      {"utf16:", "UTF16 "},
      {"utf8+hex:C3A9", "UTF8 C3A9"},
      {"utf16+hex:E9", "UTF16 E9"},  // unconverted, so an odd length stays
      {"utf32+hex:", "UTF32 "},
      {"ascii+hex:FF", "ASCII FF"},  // not validated either
      {"macroman+hex:8E", "MacRoman 8E"},
      {"latin1+hex:80", "WindowsLatin1 80"},
      {"utf8:abc", "UTF8 757466383A616263"},  // utf8 names only a +hex form
      {"http://x", "UTF8 687474703A2F2F78"},
      {"+hex:00", "UTF8 2B6865783A3030"},  // no word before the +: text
      {"+-", "UTF8 2B2D"},
      {"a b+-", "UTF8 6120622B2D"},
      {"x+y:1", "UTF8 782B793A31"},
      {"1+-", "UTF8 312B2D"},
      {"C:\\x", "UTF8 433A5C78"},
  };
  // Standard input is marked unavailable, so an in-process test cannot block waiting for the test
  // runner's input.
  ArgumentInput input(/*standard_input_available=*/false);
  // The count is compared with this starting value and not with zero, since other strings may be
  // alive in the process.
  const int64_t before = host::Runtime::LiveReferences();
  for (const Case& c : kCases) {
    {
      // The string lives in an inner block so that its reference is released before the count
      // below is taken; otherwise the count would be one too high for each row that is not nil.
      const host::StringRef s = MakeStringArgument(c.arg, input);
      EXPECT_EQ(Describe(s), c.want) << c.arg;
    }
    EXPECT_EQ(host::Runtime::LiveReferences(), before) << c.arg;
  }
}

TEST(CliMakeStringArgument, RefusesWhatItCannotMake) {
  struct Case {
    std::string_view arg;
    std::string_view message;
  };
  // An unknown word before "+hex:", "+file:" or "+-" is an error and does not fall back to text,
  // unlike "x+y:1" in the table above, so a misspelt encoding is reported. Hex messages quote only
  // the digits after the prefix. A directory can be opened on Linux but not read, which is why
  // "file:/" must also report errors from reading.
  const Case kCases[] = {
      {"hex:0", "\"0\" is not hex (an even number of hex digits)"},
      {"hex:0G", "\"0G\" is not hex (an even number of hex digits)"},
      {"utf16+hex:E9 00", "\"E9 00\" is not hex (an even number of hex digits)"},
      {"-", "- (standard input) is not available here"},
      {"file:/nonexistent-zrv-dir/x",
       "cannot read \"/nonexistent-zrv-dir/x\": No such file or directory"},
      {"file:", "cannot read \"\": No such file or directory"},
      {"file:/", "cannot read \"/\": Is a directory"},
      {"utf8+file:/", "cannot read \"/\": Is a directory"},
      {"utf16+-", "- (standard input) is not available here"},
      {"none+hex:00", "no encoding named \"none\" in \"none+hex:00\"; the encodings are utf8, utf16, "
                      "utf32, ascii, macroman, latin1 (text:TEXT passes any text literally)"},
      {"UTF8+file:x", "no encoding named \"UTF8\" in \"UTF8+file:x\"; the encodings are utf8, utf16, "
                      "utf32, ascii, macroman, latin1 (text:TEXT passes any text literally)"},
      {"bogus+-", "no encoding named \"bogus\" in \"bogus+-\"; the encodings are utf8, utf16, "
                  "utf32, ascii, macroman, latin1 (text:TEXT passes any text literally)"},
  };
  ArgumentInput input(/*standard_input_available=*/false);
  const int64_t before = host::Runtime::LiveReferences();
  for (const Case& c : kCases) {
    try {
      MakeStringArgument(c.arg, input);
      ADD_FAILURE() << c.arg << " was made";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // This runs after the exception was caught, so it also checks that unwinding released whatever
    // had been built before the refusal.
    EXPECT_EQ(host::Runtime::LiveReferences(), before) << c.arg;
  }
}

// A temporary file in a directory of its own, removed when the test ends.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes) : path_((dir_ / "file").string()) {
    std::ofstream out(path_, std::ios::binary);
    // Writing by length keeps NUL bytes in the content, which inserting a C string would cut
    // short.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings a write error to light here instead of in a later comparison; the stream
    // itself closes when the constructor returns.
    EXPECT_TRUE(out.flush()) << path_;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Must stay declared before path_: members are initialised in declaration order, and the
  // constructor builds path_ from this directory.
  const ScratchDirectory dir_{"zrv-arguments-test"};
  const std::string path_;
};

TEST(CliMakeStringArgument, FileBytesAreRaw) {
  std::string all;
  // 7 has no factor in common with 256, so the pattern runs through all byte values before it
  // repeats, NUL and newline included.
  for (int i = 0; i < 70000; ++i) all.push_back(static_cast<char>(i * 7));  // past one read chunk
  const TempFile file(all);
  const TempFile empty("");
  ArgumentInput input(/*standard_input_available=*/false);
  {
    const host::StringRef s = MakeStringArgument("file:" + file.path(), input);
    EXPECT_EQ(s.encoding(), uint32_t{EncodingNone});
    EXPECT_EQ(s.bytes(), all);
  }
  // An empty file gives an empty string, not nil; Describe would show "nil" for the latter.
  const host::StringRef s = MakeStringArgument("file:" + empty.path(), input);
  EXPECT_EQ(Describe(s), "None ");
}

// ENC+file: tags the file's bytes, unconverted, whatever they hold.
TEST(CliMakeStringArgument, TaggedFileBytesAreUnconverted) {
  // The explicit length of 7 keeps the final NUL. The content is wrong for several tags on
  // purpose: FF is valid neither in UTF-8 nor in ASCII, and 7 bytes are no whole number of UTF-16
  // or UTF-32 units, so a conversion or validation would change or refuse it.
  const TempFile file(std::string("caf\xC3\xA9\xFF\0", 7));
  ArgumentInput input(/*standard_input_available=*/false);
  const int64_t before = host::Runtime::LiveReferences();
  struct Case {
    std::string prefix;
    std::string want;
  };
  // The last row has an empty prefix, so plain "file:" is held to the same bytes with the tag
  // None.
  for (const Case& c : {Case{"utf8+", "UTF8 636166C3A9FF00"}, Case{"utf16+", "UTF16 636166C3A9FF00"},
                        Case{"utf32+", "UTF32 636166C3A9FF00"}, Case{"ascii+", "ASCII 636166C3A9FF00"},
                        Case{"macroman+", "MacRoman 636166C3A9FF00"},
                        Case{"latin1+", "WindowsLatin1 636166C3A9FF00"}, Case{"", "None 636166C3A9FF00"}}) {
    {
      const host::StringRef s = MakeStringArgument(c.prefix + "file:" + file.path(), input);
      EXPECT_EQ(Describe(s), c.want) << c.prefix;
    }
    EXPECT_EQ(host::Runtime::LiveReferences(), before) << c.prefix;
  }
}

// A file that reports no size (those of /proc) is read to its end all the same.
TEST(CliMakeStringArgument, FileWithoutSizeIsReadToItsEnd) {
  std::ifstream f("/proc/version", std::ios::binary);
  if (!f) GTEST_SKIP() << "no /proc/version";
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function.
  const std::string expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Without this, a failed read on both sides would compare empty with empty and pass.
  ASSERT_FALSE(expected.empty());
  ArgumentInput input(/*standard_input_available=*/false);
  EXPECT_EQ(MakeStringArgument("file:/proc/version", input).bytes(), expected);
}

// The parameter's type alone decides how a text is read: "0x10" is the integer 16 or the double
// 16.0, and "1" is true or the one-character string 31. The string forms have no meaning for other
// types, so "nil" is no integer and "hex:01" no boolean.
TEST(CliParseValue, ReadsByParameterType) {
  ArgumentInput input(/*standard_input_available=*/false);
  EXPECT_EQ(std::get<int32_t>(ParseValue(host::Type::kInteger, "0x10", input)), 16);
  EXPECT_EQ(std::get<double>(ParseValue(host::Type::kDouble, "0x10", input)), 16.0);
  EXPECT_EQ(std::get<bool>(ParseValue(host::Type::kBoolean, "1", input)), true);
  EXPECT_EQ(Describe(std::get<host::StringRef>(ParseValue(host::Type::kString, "1", input))),
            "UTF8 31");
  EXPECT_THROW(ParseValue(host::Type::kInteger, "nil", input), ArgumentError);
  EXPECT_THROW(ParseValue(host::Type::kBoolean, "hex:01", input), ArgumentError);
}

TEST(CliQuoteForMessage, OneReadableLine) {
  EXPECT_EQ(QuoteForMessage("abc"), "\"abc\"");
  EXPECT_EQ(QuoteForMessage("\xC3\xA9"), "\"\xC3\xA9\"");
  EXPECT_EQ(QuoteForMessage("a\nb\t\"\\\x7F"), "\"a\\x0Ab\\x09\\x22\\x5C\\x7F\"");
  // The limit is 60 bytes of text, and the dots stand outside the closing quote. In the next case
  // the cut at 60 would fall between C3 and A9, so 59 bytes remain. In the last one backing up
  // stops after three continuation bytes, the most a UTF-8 character has, which leaves 60 - 3 =
  // 57.
  EXPECT_EQ(QuoteForMessage(std::string(61, 'x')), "\"" + std::string(60, 'x') + "\"...");
  // A cut that would split a character backs up to its start.
  EXPECT_EQ(QuoteForMessage(std::string(59, 'x') + "\xC3\xA9"),
            "\"" + std::string(59, 'x') + "\"...");
  // Bytes that are no text at all are cut where they are.
  EXPECT_EQ(QuoteForMessage(std::string(70, '\x80')), "\"" + std::string(57, '\x80') + "\"...");
}

// Calls resolved against the test plug-in, loaded in this process.
class CliPrepareCallTest : public ::testing::Test {
 protected:
  static const host::Plugin& Plugin() {
    // Loaded on first use and then shared by all the tests of this fixture, so state inside the
    // plug-in, such as its call counter, carries over from one test to the next.
    static const std::unique_ptr<host::Plugin> plugin = host::Plugin::Load(ZRV_CLI_TEST_PLUGIN);
    return *plugin;
  }

  // Prepares and makes the call, checking the live references around it.
  host::CallResult Call(std::string_view name, const std::vector<std::string_view>& args) {
    const int64_t before = host::Runtime::LiveReferences();
    host::CallResult result;
    {
      ArgumentInput input(/*standard_input_available=*/false);
      // The prepared call owns the argument strings, so it must live until the function has
      // returned and be gone before the references are counted below.
      const PreparedCall call = PrepareCall(Plugin(), name, args, input);
      result = Plugin().Call(*call.method, call.args);
    }
    // Gives null when the result is not a string, in which case no reference may remain.
    const auto* s = std::get_if<host::StringRef>(&result.value);
    // A string result that is not nil holds exactly one reference. CliEchoZRV, for example,
    // returns its argument with a reference added: the argument's own goes with the prepared call,
    // and the one in the result stays.
    EXPECT_EQ(host::Runtime::LiveReferences(), before + (s != nullptr && !s->is_nil() ? 1 : 0))
        << name;
    return result;
  }

  // The message of the CallError that preparing the call throws.
  std::string ErrorOf(std::string_view name, const std::vector<std::string_view>& args) {
    const int64_t before = host::Runtime::LiveReferences();
    std::string message;
    try {
      ArgumentInput input(/*standard_input_available=*/false);
      PrepareCall(Plugin(), name, args, input);
      ADD_FAILURE() << name << " was prepared";
    } catch (const CallError& e) {
      // Only CallError is caught, so a refusal by a value parser must have been turned into one,
      // with the function and argument named, before it gets here.
      message = e.OneLine();
      EXPECT_EQ(message.find('\n'), std::string::npos);
      // A call of a known function names it, for the help that the error points to.
      EXPECT_EQ(e.function().empty(), message.starts_with("no function named")) << message;
    }
    EXPECT_EQ(host::Runtime::LiveReferences(), before) << name;
    return message;
  }
};

// Each CliPickZRV overload returns its own parameter count, so the result shows which one was
// called. Names are matched without regard to case. CliDefaultsZRV prints what it received: with
// one argument, 46 and false come from its declaration.
TEST_F(CliPrepareCallTest, ChoosesTheOverloadByCountAndFillsDefaults) {
  EXPECT_EQ(std::get<int32_t>(Call("CliPickZRV", {"a"}).value), 1);
  EXPECT_EQ(std::get<int32_t>(Call("clipickzrv", {"a", "2"}).value), 2);
  EXPECT_EQ(std::get<int32_t>(Call("CliPickZRV", {"a", "2", "3.5", "true"}).value), 4);
  EXPECT_EQ(Describe(std::get<host::StringRef>(Call("CliDefaultsZRV", {"1"}).value)),
            "UTF8 31203436206661"
            "6C7365");  // "1 46 false"
  EXPECT_EQ(std::get<host::StringRef>(Call("CliDefaultsZRV", {"1", "-2", "1"}).value).bytes(),
            "1 -2 true");
  EXPECT_EQ(Describe(std::get<host::StringRef>(Call("CliEchoZRV", {"utf16:\xC3\xA9"}).value)),
            "UTF16 E900");
}

// A wrong count lists the counts that are accepted, then each declaration. The overloads take 1, 2
// and 4, so 3 falls into the gap and is refused.
TEST_F(CliPrepareCallTest, MessagesShowTheDeclarations) {
  EXPECT_EQ(ErrorOf("CliPickZRV", {"a", "2", "3"}),
            "CliPickZRV takes 1, 2 or 4 arguments, not 3: CliPickZRV(a as string) as integer; "
            "CliPickZRV(a as string, b as integer) as integer; "
            "CliPickZRV(a as string, b as integer, c as double, d as boolean) as integer");
  // The name is shown as it is declared, not as it was typed.
  EXPECT_EQ(ErrorOf("cliechozrv", {}),
            "CliEchoZRV takes 1 argument, not 0: CliEchoZRV(s as string) as string");
  // Here one declaration accounts for all three counts: three parameters, of which the last two
  // have defaults.
  EXPECT_EQ(ErrorOf("CliDefaultsZRV", {}),
            "CliDefaultsZRV takes 1, 2 or 3 arguments, not 0: "
            "CliDefaultsZRV(n as integer, m as integer=46, flag as boolean=false) as string");
  EXPECT_EQ(ErrorOf("CliCountZRV", {"x"}),
            "CliCountZRV takes no arguments, not 1: CliCountZRV() as integer");
  // The count picks the overload first and only then are the values read, so the message can name
  // the parameter b. Arguments are numbered from 1.
  EXPECT_EQ(ErrorOf("CliPickZRV", {"a", "x"}),
            "CliPickZRV: argument 2 (b as integer): \"x\" is not an integer: "
            "CliPickZRV(a as string) as integer; "
            "CliPickZRV(a as string, b as integer) as integer; "
            "CliPickZRV(a as string, b as integer, c as double, d as boolean) as integer");
  EXPECT_EQ(ErrorOf("CliEchoZRV", {"hex:ABC"}),
            "CliEchoZRV: argument 1 (s as string): "
            "\"ABC\" is not hex (an even number of hex digits): CliEchoZRV(s as string) as string");
  EXPECT_EQ(ErrorOf("NoSuchZRV", {"a"}),
            "no function named \"NoSuchZRV\" (zrv list shows them all)");
  // A later argument that is wrong leaves no string of an earlier one behind.
  EXPECT_NE(ErrorOf("CliRaiseZRV", {"abc", "hex:0"}), "");
}

TEST(CliCallError, OneLineJoinsTheDeclarations) {
  const CallError e("F takes 1 or 2 arguments, not 3",
                    {"F(a as string)", "F(a as string, b as integer)"});
  EXPECT_EQ(e.OneLine(),
            "F takes 1 or 2 arguments, not 3: F(a as string); F(a as string, b as integer)");
  // With no declarations there is no trailing colon either.
  EXPECT_EQ(CallError("no function named \"G\"", {}).OneLine(), "no function named \"G\"");
}

TEST(CliPluginCandidates, BesideThenInstalledTree) {
  const std::vector<std::string> c = PluginCandidates("/opt/zrv/bin");
  // ASSERT and not EXPECT, because the lines below index the vector and must not run if it is
  // shorter.
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0], "/opt/zrv/bin/libzrvstrings.so");
  EXPECT_EQ(c[1], "/opt/zrv/bin/../lib/libzrvstrings.so");
  ASSERT_EQ(c.size(), 3u);
  // Only the two ends of the third path are fixed here; the directories between them are left
  // open.
  EXPECT_TRUE(c[2].starts_with("/opt/zrv/bin/../")) << c[2];
  EXPECT_TRUE(c[2].ends_with("/zrvstrings/libzrvstrings.so")) << c[2];
}

}  // namespace
}  // namespace zrv::cli
