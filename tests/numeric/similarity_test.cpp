// The Jaro–Winkler and edit distances, called through the host as a host program
// calls them, and compared bit for bit with the plain models.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hoststring/text_views.h"
#include "utf8.h"
#include "in_process.h"
#include "numeric/similarity.h"
#include "plugin_fixture.h"
#include "similarity_reference.h"

namespace zrv::testing {
namespace {

using reference::UnitString;
using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr const char* kJaroWinkler = "JaroWinklerDistanceZRV";
constexpr const char* kEdit = "LevenshteinDistanceZRV";

// Doubles are compared by their bits: the last bit is part of the contract.
::testing::AssertionResult SameDouble(double got, double want) {
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "got %.17g, want %.17g", got, want);
  return ::testing::AssertionFailure() << text;
}

// The units the plug-in's text views give for well-formed UTF-8 text: UTF-16
// units, a character outside the Basic Multilingual Plane as its two surrogates.
UnitString UnitsOf(std::string_view utf8) {
  UnitString units;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += extra + 1;
    if (cp >= 0x10000) {
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units.push_back(cp);
    }
  }
  return units;
}

class SimilarityTest : public PluginTest {
 protected:
  double JaroWinkler(const host::Value& a, const host::Value& b) const {
    return CallDouble(kJaroWinkler, {a, b});
  }
  double Edit(const host::Value& a, const host::Value& b) const { return CallDouble(kEdit, {a, b}); }
};

struct Pair {
  std::string a;
  std::string b;
  double want;
};

TEST_F(SimilarityTest, WorkedExamples) {
  struct Case {
    std::string_view a, b;
    double jaroWinkler, edit;
  };
  const Case cases[] = {
      {"MARTHA", "MARHTA", 0.03888888888888886, 0.16666666666666666},  // m 6, t 2, p 3
      {"DWAYNE", "DUANE", 0.15999999999999992, 0.4},
      {"DIXON", "DICKSONX", 0.18666666666666676, 0.8},
      {"abcdef", "abcefd", 0.03888888888888886, 0.3333333333333333},   // t 3 counts as 1
      {"ab", "ba", 1.0, 0.5},                                          // window 0: no match
      {"abcd", "abdc", 0.06666666666666665, 0.25},                     // one swap
      {"flaw", "lawn", 0.16666666666666663, 0.5},                      // no common first unit
      {"a", "bcd", 1.0, 3.0},                                          // over the shorter length
      {"abc", "abc", 0.0, 0.0},
      {"", "", 0.0, 1.0},
      {"", "x", 1.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameDouble(JaroWinkler(Text(c.a), Text(c.b)), c.jaroWinkler)) << c.a << " / " << c.b;
    EXPECT_TRUE(SameDouble(Edit(Text(c.a), Text(c.b)), c.edit)) << c.a << " / " << c.b;
    // The models that the random pairs are checked against meet the examples too.
    const UnitString a = UnitsOf(c.a);
    const UnitString b = UnitsOf(c.b);
    EXPECT_TRUE(SameDouble(reference::JaroWinklerDistance(a, b), c.jaroWinkler)) << c.a << " / " << c.b;
    EXPECT_TRUE(SameDouble(reference::NormalisedEditDistance(a, b), c.edit)) << c.a << " / " << c.b;
  }
}

TEST_F(SimilarityTest, NilReadsAsEmpty) {
  EXPECT_TRUE(SameDouble(JaroWinkler(Nil(), Nil()), 0.0));
  EXPECT_TRUE(SameDouble(JaroWinkler(Nil(), Text("")), 0.0));
  EXPECT_TRUE(SameDouble(JaroWinkler(Nil(), Text("x")), 1.0));
  EXPECT_TRUE(SameDouble(JaroWinkler(Text("x"), Nil()), 1.0));
  EXPECT_TRUE(SameDouble(Edit(Nil(), Nil()), 1.0));
  EXPECT_TRUE(SameDouble(Edit(Nil(), Text("x")), 1.0));
  EXPECT_TRUE(SameDouble(Edit(Text("x"), Nil()), 1.0));
  EXPECT_TRUE(SameDouble(Edit(Text("x"), Raw("")), 1.0));
}

// The window is max(la, lb) / 2 - 1, at least 0: a unit matches at that distance
// and not one further.
TEST_F(SimilarityTest, JaroWindows) {
  const Pair cases[] = {
      {"abc", "cab", 1.0},                     // window 0 up to 3 units: shifted by one, no match
      {"abcd", "xaxx", 0.5},                   // window 1 from 4 units
      {"abcd", "xxax", 1.0},
      {"abcde", "xxaxx", 1.0},                 // still 1 at 5 units
      {"abcdef", "xxaxxx", 0.5555555555555556},  // window 2 from 6 units
      {"abcdef", "xxxaxx", 1.0},
      {"abcdefg", "xxaxxxx", 0.5714285714285714},
      {"abcdefg", "xxxaxxx", 1.0},
      {"abcdefgh", "xxxaxxxx", 0.5833333333333333},  // window 3 from 8 units
      {"abcdefgh", "xxxxaxxx", 1.0},
  };
  for (const Pair& c : cases) {
    EXPECT_TRUE(SameDouble(JaroWinkler(Text(c.a), Text(c.b)), c.want)) << c.a << " / " << c.b;
  }
}

// Each pair has a Jaro score of exactly 0.7 in real numbers; in doubles, evaluated
// in the defined order, the first two land one bit above 0.7 and are boosted, the
// third lands below and is not, although it shares a prefix of 2.
TEST_F(SimilarityTest, BoostOnlyAboveSevenTenths) {
  const Pair cases[] = {
      {"a", "abcdefghij", 0.2699999999999999},                     // m 1 of 1 and 10
      {"abcde", "abcuvw", 0.20999999999999996},                    // m 3 of 5 and 6
      {"abcdefghij", "abicegjfdhzzzzzzzzzzzzzzz", 0.30000000000000016},  // m 10, t2 3
      {"xbcdef", "ybcdef", 0.11111111111111105},                   // above 0.7, first unit differs
  };
  for (const Pair& c : cases) {
    EXPECT_TRUE(SameDouble(JaroWinkler(Text(c.a), Text(c.b)), c.want)) << c.a << " / " << c.b;
  }
}

TEST_F(SimilarityTest, PrefixAndMismatchCounts) {
  const Pair cases[] = {
      {"abcdefghijX", "abcdefghijY", 0.036363636363636376},       // 10 equal leading units count as 4
      {"abcdefghijklmnop", "abcdefghijklmnoq", 0.025000000000000022},
      // The prefix stops at the shorter string, even where the longer one holds a
      // zero unit: ab against ab, NUL, d counts 2.
      {"ab", "ab\0d"s, 0.1333333333333333},
      {"abcdefghij", "acdefbghij", 0.06000000000000005},          // t 5 counts as 2
  };
  for (const Pair& c : cases) {
    EXPECT_TRUE(SameDouble(JaroWinkler(Text(c.a), Text(c.b)), c.want)) << c.a << " / " << c.b;
  }
}

TEST_F(SimilarityTest, EditDistanceSwapsAndDivision) {
  const Pair cases[] = {
      {"abc", "acb", 0.3333333333333333},   // one swap
      {"ca", "abc", 1.5},                   // no unit is edited after a swap: 3, not 2
      {"a", "a" + std::string(49, 'b'), 49.00000000000001},  // 1.0 / (1 / 49), not 49 / 1
      {"abcdef", "badcfe", 0.5},            // three swaps
      {"kitten", "sitting", 0.5},
  };
  for (const Pair& c : cases) {
    EXPECT_TRUE(SameDouble(Edit(Text(c.a), Text(c.b)), c.want)) << c.a << " / " << c.b;
    EXPECT_TRUE(SameDouble(Edit(Text(c.b), Text(c.a)), c.want)) << c.b << " / " << c.a;
  }
}

// A character outside the Basic Multilingual Plane is two units. U+1F600 and
// U+1F601 share their high surrogate: half the units match.
TEST_F(SimilarityTest, SurrogatesAreUnitsOfTheirOwn) {
  EXPECT_TRUE(SameDouble(JaroWinkler(Text("\U0001F600"), Text("\U0001F601")), 0.33333333333333337));
  EXPECT_TRUE(SameDouble(Edit(Text("\U0001F600"), Text("\U0001F601")), 0.5));
  EXPECT_TRUE(SameDouble(Edit(Text("a\U0001F600"), Text("\U0001F600a")), 0.6666666666666666));
}

// Strings are compared by their text: UTF-8, UTF-16 and raw bytes (read as Mac OS
// Roman, where 0x80 is Ä) of the same text are equal.
TEST_F(SimilarityTest, TextWhateverTheEncoding) {
  const std::vector<host::Value> same = {Text("\xc3\x84rger"), Encoded("\xc3\x84rger", EncodingUTF16),
                                         Raw("\x80rger"), Encoded("\xc3\x84rger", EncodingUTF32)};
  for (const host::Value& a : same) {
    for (const host::Value& b : same) {
      EXPECT_TRUE(SameDouble(JaroWinkler(a, b), 0.0));
      EXPECT_TRUE(SameDouble(Edit(a, b), 0.0));
    }
  }
  // No case folding.
  EXPECT_TRUE(SameDouble(Edit(Text("abc"), Text("ABC")), 1.0));
}

// 7-bit text is measured on its stored bytes under the tags that read such bytes as
// themselves, and only there: the same bytes tagged UTF-16 or UTF-32 are other units.
TEST_F(SimilarityTest, SevenBitBytesAreUnitsOnlyWhereTheirTagSaysSo) {
  for (uint32_t tag : {EncodingUTF8, EncodingASCII, EncodingWindowsLatin1, EncodingNone}) {
    SCOPED_TRACE(host::EncodingName(tag));
    EXPECT_TRUE(SameDouble(Edit(Tagged("abcd", tag), Encoded("abdc", EncodingUTF16)), 0.25));
    EXPECT_TRUE(SameDouble(Edit(Tagged("abcd", tag), Tagged("abdc", tag)), 0.25));
    EXPECT_TRUE(SameDouble(Edit(Tagged("abcd", tag), Text("ab\xc3\xa9")), 0.6666666666666666));
  }
  // Past the length the view's 32-bit form can hold, the view reads no units, and
  // 7-bit text reads none either: an empty string's 1.0, not the table's exception.
  if constexpr (sizeof(void*) >= 8) {
    const std::string huge(size_t{536870909}, 'a');
    const host::CallResult r = Call(kEdit, {Text(huge), Text("b")});
    EXPECT_FALSE(r.exception.has_value());
    ASSERT_TRUE(std::holds_alternative<double>(r.value));
    EXPECT_TRUE(SameDouble(std::get<double>(r.value), 1.0));
  }
  // "abcd" as UTF-16 is two units, as UTF-32 one: 4 edits over 2, 4 over 1.
  EXPECT_TRUE(SameDouble(Edit(Tagged("abcd", EncodingUTF16), Text("abcd")), 2.0));
  EXPECT_TRUE(SameDouble(Edit(Text("abcd"), Tagged("abcd", EncodingUTF32)), 4.0));
}

// A byte over 0x7F anywhere in the text keeps it off its stored bytes, whatever the
// text's length: "é" against "e" is one edit in n characters, where its two UTF-8
// bytes read as units would be two, and its one Windows Latin 1 byte as a unit
// would not be "é".
TEST_F(SimilarityTest, AnyByteBeyondSevenBitsIsSeen) {
  for (size_t n = 1; n <= 24; ++n) {
    for (size_t at = 0; at < n; ++at) {
      std::string plain(n, 'q');
      plain[at] = 'e';
      std::string utf8(n, 'q');
      utf8.replace(at, 1, "\xc3\xa9");
      std::string latin1(n, 'q');
      latin1[at] = '\xe9';
      const double expected = 1.0 / (static_cast<double>(n) / 1.0);
      for (const host::Value& accented : {Text(utf8), Tagged(latin1, EncodingWindowsLatin1)}) {
        EXPECT_TRUE(SameDouble(Edit(accented, Text(plain)), expected)) << n << " " << at;
        EXPECT_TRUE(SameDouble(Edit(Text(plain), accented), expected)) << n << " " << at;
      }
      // The same lone byte as UTF-8 is a replacement character, not "é": the same
      // bytes, yet one unit apart.
      EXPECT_TRUE(SameDouble(Edit(Tagged(latin1, EncodingUTF8), Tagged(latin1, EncodingWindowsLatin1)), expected))
          << n << " " << at;
    }
  }
}

// Random pairs against the plain models. Small alphabets make repeats and swaps
// common; lengths run through 64 and 65, where the one-word forms give way to the
// general ones; some alphabets hold characters outside the Basic Multilingual Plane
// and more distinct values than a one-word pattern's direct table covers.
TEST_F(SimilarityTest, AgreesWithPlainModels) {
  constexpr uint32_t kSeed = 20241224;
  std::cout << "[   seed   ] " << kSeed << "\n";
  std::mt19937 rng(kSeed);

  std::string cjk;  // 80 distinct characters above U+00FF
  for (char32_t c = 0x4E00; c < 0x4E00 + 80; ++c) {
    cjk += static_cast<char>(0xE0 | (c >> 12));
    cjk += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    cjk += static_cast<char>(0x80 | (c & 0x3F));
  }
  // Each alphabet is a list of UTF-8 characters.
  auto split = [](std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      out.emplace_back(text.substr(i, n));
      i += n;
    }
    return out;
  };
  const std::vector<std::vector<std::string>> alphabets = {
      split("ab"), split("abc"), split("abcd\xc3\xa9"),
      split("ab\U0001F600\U0001F601\U0001D11E"),  // surrogates shared and not
      split("abcdefghijklmnopqrstuvwxyz0123456789"), split(cjk + "ab"),
  };

  auto random_text = [&](const std::vector<std::string>& alphabet, size_t characters) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (size_t i = 0; i < characters; ++i) out += alphabet[pick(rng)];
    return out;
  };
  // A copy of `text` with a few edits: swapped neighbours, deletions, insertions
  // and substitutions, so that distances stay small and swaps matter.
  auto edited = [&](const std::vector<std::string>& alphabet, const std::string& text) {
    std::vector<std::string> chars = split(text);
    std::uniform_int_distribution<int> edits(0, 6);
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
    for (int e = edits(rng); e > 0; --e) {
      const size_t at = chars.empty() ? 0 : std::uniform_int_distribution<size_t>(0, chars.size() - 1)(rng);
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
          if (at + 1 < chars.size()) std::swap(chars[at], chars[at + 1]);
          break;
        case 1:
          if (!chars.empty()) chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 2:
          chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(at), alphabet[letter(rng)]);
          break;
        default:
          if (!chars.empty()) chars[at] = alphabet[letter(rng)];
          break;
      }
    }
    std::string out;
    for (const std::string& c : chars) out += c;
    return out;
  };

  std::uniform_int_distribution<size_t> any_length(0, 200);
  std::uniform_int_distribution<size_t> near_word(58, 72);
  std::uniform_int_distribution<int> kind(0, 3);
  int failures = 0;
  for (const auto& alphabet : alphabets) {
    for (int n = 0; n < 1500 && failures < 10; ++n) {
      const int k = kind(rng);
      const std::string a = random_text(alphabet, k == 1 ? near_word(rng) : any_length(rng));
      std::string b;
      if (k == 0) b = random_text(alphabet, any_length(rng));
      if (k == 1) b = random_text(alphabet, near_word(rng));
      if (k >= 2) b = edited(alphabet, a);
      const UnitString ua = UnitsOf(a);
      const UnitString ub = UnitsOf(b);
      // UTF-8 arguments are decoded by the measures themselves, UTF-16 ones read
      // through the text view: both ways meet the models.
      const host::Value va = n % 3 == 1 ? Encoded(a, EncodingUTF16) : Text(a);
      const host::Value vb = n % 3 == 2 ? Encoded(b, EncodingUTF16) : Text(b);
      const ::testing::AssertionResult jw =
          SameDouble(JaroWinkler(va, vb), reference::JaroWinklerDistance(ua, ub));
      const ::testing::AssertionResult edit =
          SameDouble(Edit(va, vb), reference::NormalisedEditDistance(ua, ub));
      EXPECT_TRUE(jw) << "Jaro-Winkler of\n  " << a << "\n  " << b;
      EXPECT_TRUE(edit) << "edit distance of\n  " << a << "\n  " << b;
      if (!jw || !edit) ++failures;
    }
  }
}

// The bound of the full distance table, (la + 1)·(lb + 1)·4 bytes within
// 2^31 - 1, on both sides: 23,170² cells fit, 23,170 · 23,171 do not.
TEST(EditMatrixBound, BothSides) {
  EXPECT_TRUE(EditMatrixFits(23169, 23169));
  EXPECT_FALSE(EditMatrixFits(23169, 23170));
  EXPECT_FALSE(EditMatrixFits(23170, 23169));
  EXPECT_TRUE(EditMatrixFits(1, 268435454));  // 2 · 268,435,455 cells: 2^31 - 8 bytes
  EXPECT_FALSE(EditMatrixFits(1, 268435455));
  EXPECT_TRUE(EditMatrixFits(0, 536870910));
  EXPECT_FALSE(EditMatrixFits(0, 536870911));
  EXPECT_FALSE(EditMatrixFits(INT32_MAX, INT32_MAX));
}

TEST_F(SimilarityTest, TableTooLargeRaisesAndGivesOne) {
  const std::string a(23169, 'a');
  const std::string b = std::string(23168, 'a') + "b";
  const std::string longer = b + "c";

  // Just inside the bound the distance is computed: one substitution.
  EXPECT_TRUE(SameDouble(Edit(Text(a), Text(b)), 4.316112046268721e-05));

  for (const auto& [x, y] : {std::pair{&a, &longer}, std::pair{&longer, &a}}) {
    const host::CallResult r = Call(kEdit, {Text(*x), Text(*y)});
    ASSERT_TRUE(r.exception.has_value());
    EXPECT_EQ(r.exception->class_name, "OutOfMemoryException");
    EXPECT_EQ(r.exception->message, "Failed to allocate memory for temporary buffer.");
    ASSERT_TRUE(std::holds_alternative<double>(r.value));
    EXPECT_TRUE(SameDouble(std::get<double>(r.value), 1.0));
  }
  // An empty string is answered before the bound is looked at.
  EXPECT_TRUE(SameDouble(Edit(Text(""), Text(longer + longer)), 1.0));
  // Jaro–Winkler has no such bound.
  // m 23,168 of 23,169 and 23,170, prefix 4.
  EXPECT_TRUE(SameDouble(JaroWinkler(Text(a), Text(longer)), 2.5895927156849297e-05));
}

// The units both measures read must be the text view's units, whichever way they
// are read: decoded from the stored bytes or through the view.
class ArgumentUnitsTest : public InProcessTest {
 protected:
  static std::vector<uint32_t> ViewUnits(REALstringStruct* s) {
    rbText view(s);
    const int32_t n = view.LengthWChar();
    return {view.GetWChar(), view.GetWChar() + n};
  }
  static std::vector<uint32_t> MeasuredUnits(REALstringStruct* s) {
    const ArgumentUnits units(s);
    return {units.data(), units.data() + units.length()};
  }
  static void ExpectSameUnits(std::string_view bytes, uint32_t encoding) {
    const host::StringRef s = host::MakeString(bytes, encoding);
    EXPECT_EQ(MeasuredUnits(s.get()), ViewUnits(s.get()))
        << host::EncodingName(encoding) << " " << Hex(bytes);
  }
};

TEST_F(ArgumentUnitsTest, SameAsTheView) {
  const std::string_view texts[] = {
      "", "abc", "a\0b"sv, std::string_view("\x7f\x01", 2),
      "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xef\xbf\xbf",     // well-formed
      "\xef\xbb\xbf" "abc", "\xef\xbb\xbf", "\xef\xbb\xbf\xef\xbb\xbf" "x",  // byte-order marks
      "\xef\xbb\xbf\xef\xbf\xbe" "x", "\xef\xbf\xbe\xef\xbb\xbf" "x", "\xef\xbf\xbe",
      "a\x80" "b", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",  // malformed
      "\xe2\x82", "\xf0\x9f\x98", "\xff\xfe" "a", "\xc3",
      // Runs of 7-bit bytes read eight at a time, broken off at every place.
      "abcdefgh", "abcdefgh\xc3\xa9", "abcdefg\xc3\xa9hijklmnopq", "abcdefghijklmnop\x80" "q",
      "abcdefghijklmnopqrstuvw\xe2\x82\xac" "xyz", "\xef\xbb\xbf" "abcdefghij", "abcdefghi\xc3",
  };
  const uint32_t encodings[] = {EncodingUTF8, EncodingASCII, EncodingWindowsLatin1, EncodingNone,
                                EncodingMacRoman, EncodingUTF16};
  for (std::optional<double> version : {std::optional<double>(2012.5), std::optional<double>(2011.0)}) {
    Connect(version);
    for (std::string_view text : texts) {
      for (uint32_t encoding : encodings) ExpectSameUnits(text, encoding);
    }
    // Within the local buffer, at its end and past it.
    for (int n : {300, 511, 512, 513, 700}) {
      std::string ascii(static_cast<size_t>(n), 'q');
      std::string accented;
      for (int i = 0; i < n; ++i) accented += "\xc3\xa9";
      for (uint32_t encoding : encodings) {
        ExpectSameUnits(ascii, encoding);
        ExpectSameUnits(accented, encoding);
        ExpectSameUnits("\xef\xbb\xbf" + accented, encoding);
      }
    }
  }
}

TEST_F(ArgumentUnitsTest, SameAsTheViewOnRandomText) {
  constexpr uint32_t kSeed = 20241225;
  std::cout << "[   seed   ] " << kSeed << "\n";
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> length(0, 160);
  const char32_t points[] = {U'a', U'\0', U'\u00e9', U'\u20ac', U'\ufeff', U'\ufffe', U'\U0001F600', U'\U0010FFFF'};
  std::uniform_int_distribution<size_t> point(0, std::size(points) - 1);
  for (int n = 0; n < 400; ++n) {
    std::string noise;
    for (size_t i = length(rng); i > 0; --i) noise += static_cast<char>(byte(rng));
    ExpectSameUnits(noise, EncodingUTF8);
    ExpectSameUnits(noise, EncodingNone);

    std::string text;
    for (size_t i = length(rng); i > 0; --i) {
      const char32_t c = points[point(rng)];
      reference::AppendUtf8(text, c);
    }
    ExpectSameUnits(text, EncodingUTF8);
  }
}

}  // namespace
}  // namespace zrv::testing
