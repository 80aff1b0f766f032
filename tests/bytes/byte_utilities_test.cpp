// The byte-string utilities, called through the host as a host program calls them.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "byte_utilities_reference.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The seed of the random inputs; printed by each test that uses it so that a
// failure can be replayed.
constexpr uint32_t kSeed = 20261224;

std::mt19937 SeededGenerator() {
  std::cout << "[   seed   ] " << kSeed << "\n";
  return std::mt19937(kSeed);
}

// `length` bytes drawn from `alphabet`. A small alphabet makes matches, near
// matches and runs frequent, where uniform noise would hardly ever repeat a find.
std::string RandomFrom(std::mt19937& rng, std::string_view alphabet, size_t length) {
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out(length, '\0');
  for (char& c : out) c = alphabet[pick(rng)];
  return out;
}

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

// The lengths at which the block-wise paths hand over to narrower ones and to the
// byte-wise tails: blocks of 16, 32, 64 and 256 bytes, one byte either side, and a
// few blocks and a tail.
const std::vector<size_t>& SwitchLengths() {
  static const std::vector<size_t> lengths = {0,  1,  2,   3,   4,   5,   6,   7,   8,   9,   15,  16,  17,
                                              31, 32, 33,  63,  64,  65,  127, 128, 129, 200, 255, 256, 257,
                                              320, 511, 512, 513};
  return lengths;
}

class ByteUtilitiesTest : public PluginTest {
 protected:
  int32_t Count(const host::Value& s, const host::Value& find) {
    return CallInteger("CountOccurancesZRV", {s, find});
  }
  int32_t CompareBytes(const host::Value& a, const host::Value& b) {
    return CallInteger("StrCompBytesZRV", {a, b});
  }
  int32_t CompareChars(const host::Value& a, const host::Value& b) {
    return CallInteger("StrCompCharactersZRV", {a, b});
  }
  bool IsAscii(const host::Value& s, int32_t mode) { return CallBoolean("IsASCIIStringZRV", {s, mode}); }
};

// ---------------------------------------------------------------------------
// CountOccurancesZRV

TEST_F(ByteUtilitiesTest, CountsWithoutOverlap) {
  struct Case {
    std::string_view s;
    std::string_view find;
    int32_t want;
  };
  const Case cases[] = {
      {"aaaa", "aa", 2},
      {"aaa", "aa", 1},
      {"abababa", "aba", 2},  // at 0 and 4; the one at 2 overlaps the first
      {"aaaaa", "a", 5},
      {"abc", "abc", 1},
      {"ab", "abc", 0},  // shorter than the find
      {"abc", "", 0},
      {"", "a", 0},
      {"\0\0\0\0\0"sv, "\0"sv, 5},  // bytes, not text: zero bytes count
      {"\0\0\0\0\0"sv, "\0\0"sv, 2},
      {"aAaA", "aa", 0},  // no case folding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Count(Raw(c.s), Raw(c.find)), c.want)
        << ::testing::PrintToString(std::string(c.s)) << " find " << ::testing::PrintToString(std::string(c.find));
  }
  EXPECT_EQ(Count(Raw("abc"), Nil()), 0);
  EXPECT_EQ(Count(Nil(), Raw("a")), 0);
  EXPECT_EQ(Count(Nil(), Nil()), 0);
}

TEST_F(ByteUtilitiesTest, CountIgnoresEncodings) {
  // "a" in UTF-16 is 61 00: its stored bytes are searched, not its text.
  EXPECT_EQ(Count(Encoded("aaa", EncodingUTF16), Raw("a\0"sv)), 3);
  EXPECT_EQ(Count(Text("caf\xc3\xa9"), Encoded("\xc3\xa9", EncodingUTF16)), 0);
  EXPECT_EQ(Count(Text("caf\xc3\xa9 caf\xc3\xa9"), Raw("\xc3\xa9")), 2);
}

// Matches that end a screened block, straddle two blocks or sit in the byte-wise
// tail, and finds up to and past the lengths compared as words.
TEST_F(ByteUtilitiesTest, CountMatchesPlainScan) {
  std::mt19937 rng = SeededGenerator();
  const size_t find_lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24};
  for (size_t n : SwitchLengths()) {
    for (size_t k : find_lengths) {
      for (int round = 0; round < 3; ++round) {
        const std::string s = RandomFrom(rng, round == 0 ? "a"sv : "ab"sv, n);
        const std::string find = RandomFrom(rng, round == 2 ? "ab"sv : "a"sv, k);
        ASSERT_EQ(Count(Raw(s), Raw(find)), reference::CountOccurrences(s, find))
            << "s " << s << " find " << find;
      }
    }
  }
}

TEST_F(ByteUtilitiesTest, CountMatchesPlainScanOnLongInputs) {
  std::mt19937 rng = SeededGenerator();
  // Ends of the find that match often while the middle rarely does, and the other
  // way round.
  const std::string finds[] = {"abba", "aab", "abcab", "aaaaaaaaab", "abcdefghijklmnopqrs"};
  for (const std::string& find : finds) {
    for (std::string_view alphabet : {"ab"sv, "abc"sv, "abcdefghijklmnopqrs"sv}) {
      const std::string s = RandomFrom(rng, alphabet, 5000);
      EXPECT_EQ(Count(Raw(s), Raw(find)), reference::CountOccurrences(s, find))
          << "find " << find << " alphabet " << alphabet;
    }
  }
  const std::string all = AllBytes();
  for (size_t k : {size_t{1}, size_t{2}, size_t{4}, size_t{8}}) {
    const std::string find = all.substr(250, k);
    EXPECT_EQ(Count(Raw(all + all + all), Raw(find)), 3) << k;
  }
}

// ---------------------------------------------------------------------------
// ReplaceNonPrintableCharactersZRV

TEST_F(ByteUtilitiesTest, ReplacesBytesOutsidePrintableRange) {
  const auto in = Raw("\x41\x09\x7f\x80\xff\x20"sv);
  struct Case {
    std::vector<host::Value> args;
    std::string want;
  };
  const Case cases[] = {
      {{in}, "\x41\x2e\x7f\x2e\x2e\x20"s},  // the default 46
      {{in, 46}, "\x41\x2e\x7f\x2e\x2e\x20"s},
      {{in, 256}, "\x41\x00\x7f\x00\x00\x20"s},  // low 8 bits only
      {{in, -1}, "\x41\xff\x7f\xff\xff\x20"s},
      {{in, 0x41}, "\x41\x41\x7f\x41\x41\x20"s},
  };
  for (const Case& c : cases) {
    const StringResult r = CallString("ReplaceNonPrintableCharactersZRV", c.args);
    EXPECT_EQ(r.bytes, c.want);
    EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingASCII));
  }
  EXPECT_EQ(CallBytes("ReplaceNonPrintableCharactersZRV", {Nil()}), std::nullopt);
  EXPECT_EQ(CallBytes("ReplaceNonPrintableCharactersZRV", {Raw("")}), std::nullopt);
  // The stored bytes of a UTF-16 string, whatever the text; the result is ASCII.
  const StringResult utf16 = CallString("ReplaceNonPrintableCharactersZRV", {Encoded("ab", EncodingUTF16)});
  EXPECT_EQ(utf16.bytes, "a.b."s);
  EXPECT_EQ(utf16.encoding, static_cast<uint32_t>(EncodingASCII));
}

TEST_F(ByteUtilitiesTest, ReplacementMatchesPlainModel) {
  const std::string all = AllBytes();
  EXPECT_EQ(CallBytes("ReplaceNonPrintableCharactersZRV", {Raw(all), 63}),
            reference::ReplaceNonPrintable(all, 63));
  for (size_t n : SwitchLengths()) {
    if (n == 0) continue;
    // Every byte value in turn, from a start that puts control bytes in the tail.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = all[(i + 200) % 256];
    EXPECT_EQ(CallBytes("ReplaceNonPrintableCharactersZRV", {Raw(s), 0}),
              reference::ReplaceNonPrintable(s, 0))
        << n;
  }
}

// ---------------------------------------------------------------------------
// StrCompBytesZRV and StrCompCharactersZRV

TEST_F(ByteUtilitiesTest, ComparesStoredBytes) {
  struct Case {
    host::Value a;
    host::Value b;
    int32_t want;
  };
  const Case cases[] = {
      {Raw("abc"), Raw("abd"), -1},
      {Raw("abd"), Raw("abc"), 1},
      {Raw("ab"), Raw("abc"), -1},
      {Raw("abc"), Raw("ab"), 1},
      {Raw("abc"), Raw("abc"), 0},
      {Nil(), Nil(), 0},
      {Nil(), Raw(""), 0},
      {Raw(""), Nil(), 0},
      {Nil(), Raw("a"), -1},
      {Raw("a"), Nil(), 1},
      {Raw("\xc3"), Raw("\x41"), 1},  // unsigned: high bytes after ASCII
      {Raw("\x7f"), Raw("\x80"), -1},
      {Raw("\x01\xff"), Raw("\x02\x00"sv), -1},  // the first difference decides, not the size of it
      // Equal up to the shorter string's end, with a zero byte next in the longer:
      // the shorter one is the lesser.
      {Raw("ab"), Raw("ab\0"sv), -1},
      {Raw("ab\0"sv), Raw("ab"), 1},
      {Nil(), Raw("\0"sv), -1},
      {Raw("\0\0"sv), Raw("\0"sv), 1},
      {Raw("ab\0"sv), Raw("ab\0"sv), 0},
      // The encodings play no part.
      {Tagged("ab", EncodingUTF16), Tagged("ab", EncodingNone), 0},
  };
  for (const Case& c : cases) {
    const auto& a = std::get<host::StringRef>(c.a);
    const auto& b = std::get<host::StringRef>(c.b);
    EXPECT_EQ(CompareBytes(c.a, c.b), c.want) << Describe(a) << " against " << Describe(b);
  }
}

TEST_F(ByteUtilitiesTest, ByteComparisonMatchesPlainModel) {
  std::mt19937 rng = SeededGenerator();
  // Mostly equal strings from two letters and the zero byte, so that differences
  // and zero bytes turn up anywhere, including right after a common prefix.
  for (size_t la : SwitchLengths()) {
    for (size_t lb : {la, la + 1, la + 16}) {
      for (int round = 0; round < 4; ++round) {
        const std::string a = RandomFrom(rng, round < 2 ? "a"sv : "a\0b"sv, la);
        std::string b = a.substr(0, lb) + RandomFrom(rng, "a\0b"sv, lb > la ? lb - la : 0);
        if (round % 2 == 1 && !b.empty()) b[rng() % b.size()] = 'b';
        const int32_t want = reference::CompareBytes(a, b);
        ASSERT_EQ(CompareBytes(Raw(a), Raw(b)), want) << Hex(a) << " against " << Hex(b);
        ASSERT_EQ(CompareBytes(Raw(b), Raw(a)), -want) << Hex(b) << " against " << Hex(a);
      }
    }
  }
}

TEST_F(ByteUtilitiesTest, ComparesTextWhenEncodingsDiffer) {
  const std::string text = "caf\xc3\xa9 \xe2\x82\xac";  // "café €"
  const auto utf8 = Text(text);
  const auto utf16 = Encoded(text, EncodingUTF16);
  EXPECT_EQ(CompareChars(utf8, utf16), 0);
  EXPECT_EQ(CompareChars(utf16, utf8), 0);
  // The stored bytes of the same pair differ: 'c' 'a' against 'c' 00.
  EXPECT_EQ(CompareBytes(utf8, utf16), 1);
  EXPECT_EQ(CompareBytes(utf16, utf8), -1);

  struct Case {
    host::Value a;
    host::Value b;
    int32_t want;
  };
  const Case cases[] = {
      // Code point order across encodings: U+00E9 after 'z', and U+1F600 after
      // U+FFFD, which UTF-16 units (D83D against FFFD) would order the other way.
      {Encoded("\xc3\xa9", EncodingUTF16), Text("z"), 1},
      {Encoded("\xf0\x9f\x98\x80", EncodingUTF16), Text("\xef\xbf\xbd"), 1},
      {Text("ab"), Encoded("abc", EncodingUTF16), -1},
      {Encoded("abc", EncodingUTF32), Text("ab"), 1},
      // Raw bytes are read as Mac OS Roman text, where 8E is 'é'.
      {Raw("caf\x8e"), Text("caf\xc3\xa9"), 0},
      // Nil and empty are equal, whatever the empty string's encoding.
      {Nil(), Encoded("", EncodingUTF16), 0},
      {Text(""), Nil(), 0},
      {Nil(), Encoded("a", EncodingUTF16), -1},
      // The same encoding: stored bytes, so U+0100 (00 01) comes before U+00FF (FF 00)
      // in UTF-16, against code point order.
      {Encoded("\xc4\x80", EncodingUTF16), Encoded("\xc3\xbf", EncodingUTF16), -1},
      {Text("ab"), Text("ab\0"sv), -1},
  };
  for (const Case& c : cases) {
    const auto& a = std::get<host::StringRef>(c.a);
    const auto& b = std::get<host::StringRef>(c.b);
    EXPECT_EQ(CompareChars(c.a, c.b), c.want) << Describe(a) << " against " << Describe(b);
  }
}

// ---------------------------------------------------------------------------
// RandomBytesStringZRV

TEST_F(ByteUtilitiesTest, RandomBytesFollowTheStandardGenerator) {
  // The plug-in shares this process's generator, so a known seed here makes its
  // bytes predictable: one rand() value per byte, and nothing drawn in between.
  // Loading the plug-in seeds the generator, so the load comes first.
  (void)plugin();
  constexpr unsigned kGeneratorSeed = 1234;
  std::srand(kGeneratorSeed);
  std::vector<int> draws(64 + 64 + 7);
  for (int& r : draws) r = std::rand();
  std::srand(kGeneratorSeed);

  const StringResult raw = CallString("RandomBytesStringZRV", {64, false});
  const StringResult ascii = CallString("RandomBytesStringZRV", {64, true});
  const StringResult fallback = CallString("RandomBytesStringZRV", {7});  // ASCII defaults to false

  std::string want_raw, want_ascii, want_fallback;
  for (size_t i = 0; i < 64; ++i) want_raw += static_cast<char>(draws[i] & 0xFF);
  for (size_t i = 64; i < 128; ++i) want_ascii += static_cast<char>(32 + draws[i] % 96);
  for (size_t i = 128; i < draws.size(); ++i) want_fallback += static_cast<char>(draws[i] & 0xFF);
  EXPECT_EQ(raw.bytes, want_raw);
  EXPECT_EQ(raw.encoding, static_cast<uint32_t>(EncodingNone));
  EXPECT_EQ(ascii.bytes, want_ascii);
  EXPECT_EQ(ascii.encoding, static_cast<uint32_t>(EncodingASCII));
  EXPECT_EQ(fallback.bytes, want_fallback);
  EXPECT_EQ(fallback.encoding, static_cast<uint32_t>(EncodingNone));
}

TEST_F(ByteUtilitiesTest, RandomBytesLengthAndRange) {
  EXPECT_EQ(CallBytes("RandomBytesStringZRV", {0, false}), std::nullopt);
  EXPECT_EQ(CallBytes("RandomBytesStringZRV", {-5, true}), std::nullopt);
  EXPECT_EQ(CallBytes("RandomBytesStringZRV", {INT32_MIN, false}), std::nullopt);

  const std::optional<std::string> ascii = CallBytes("RandomBytesStringZRV", {100000, true});
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(ascii->size(), 100000u);
  bool seen[256] = {};
  for (char c : *ascii) seen[static_cast<unsigned char>(c)] = true;
  for (int b = 0; b < 256; ++b) EXPECT_EQ(seen[b], b >= 32 && b <= 127) << "byte " << b;

  const std::optional<std::string> raw = CallBytes("RandomBytesStringZRV", {100000, false});
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->size(), 100000u);
  bool seen_raw[256] = {};
  for (char c : *raw) seen_raw[static_cast<unsigned char>(c)] = true;
  for (int b = 0; b < 256; ++b) EXPECT_TRUE(seen_raw[b]) << "byte " << b << " never drawn";
}

// ---------------------------------------------------------------------------
// IsASCIIStringZRV

TEST_F(ByteUtilitiesTest, AsciiModes) {
  struct Case {
    std::string_view s;
    bool mode0, mode1, mode2;
  };
  const Case cases[] = {
      {"Hello, world!", true, true, true},
      {"\xe9", false, false, true},   // high bytes pass only mode 2
      {"\t", true, false, false},     // control bytes fail modes 1 and 2
      {"a\x7f", true, true, true},    // 7F counts as printable
      {"\x1f", true, false, false},
      {"\x20", true, true, true},
      {"\x80", false, false, true},
      {"\0"sv, true, false, false},
      {"abc\xff", false, false, true},
  };
  for (const Case& c : cases) {
    const std::string shown = Hex(c.s);
    EXPECT_EQ(IsAscii(Raw(c.s), 0), c.mode0) << shown;
    EXPECT_EQ(IsAscii(Raw(c.s), 1), c.mode1) << shown;
    EXPECT_EQ(IsAscii(Raw(c.s), 2), c.mode2) << shown;
    EXPECT_EQ(CallBoolean("IsASCIIStringZRV", {Raw(c.s)}), c.mode0) << shown;
  }
}

TEST_F(ByteUtilitiesTest, AsciiUnknownModesAndEmptyInputAreFalse) {
  for (int32_t mode : {3, -1, 4, 255, INT32_MAX, INT32_MIN}) {
    EXPECT_FALSE(IsAscii(Raw("abc"), mode)) << mode;
  }
  for (int32_t mode : {0, 1, 2, 3}) {
    EXPECT_FALSE(IsAscii(Raw(""), mode)) << mode;
    EXPECT_FALSE(IsAscii(Nil(), mode)) << mode;
  }
  EXPECT_FALSE(CallBoolean("IsASCIIStringZRV", {Nil()}));
  EXPECT_FALSE(CallBoolean("IsASCIIStringZRV", {Raw("")}));
  // The stored bytes decide: "a" as UTF-16 is 61 00, and é as Mac OS Roman is 8E.
  EXPECT_TRUE(IsAscii(Encoded("a", EncodingUTF16), 0));
  EXPECT_FALSE(IsAscii(Encoded("a", EncodingUTF16), 1));
  EXPECT_FALSE(IsAscii(Encoded("\xc3\xa9", EncodingMacRoman), 0));
  EXPECT_TRUE(IsAscii(Encoded("\xc3\xa9", EncodingMacRoman), 2));
}

// Every byte value at every place of strings around the block sizes, so that a
// failing byte is found in the first block, the last block and the tail alike.
TEST_F(ByteUtilitiesTest, AsciiModesMatchPlainModel) {
  const std::string all = AllBytes();
  for (int32_t mode : {0, 1, 2}) {
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      ASSERT_EQ(IsAscii(Raw(one), mode), reference::IsAscii(one, mode)) << "mode " << mode << " byte " << b;
    }
    for (size_t n : SwitchLengths()) {
      if (n == 0) continue;
      for (int odd : {0x00, 0x1f, 0x80, 0xff}) {
        for (size_t at = 0; at < n; ++at) {
          std::string s(n, 'x');
          s[at] = static_cast<char>(odd);
          ASSERT_EQ(IsAscii(Raw(s), mode), reference::IsAscii(s, mode))
              << "mode " << mode << " length " << n << " byte " << odd << " at " << at;
        }
      }
      const std::string clean(n, '~');
      ASSERT_TRUE(IsAscii(Raw(clean), mode)) << "mode " << mode << " length " << n;
    }
  }
}

// ---------------------------------------------------------------------------
// ConcatBinaryStringsZRV

TEST_F(ByteUtilitiesTest, ConcatenatesStoredBytes) {
  const StringResult r = CallString("ConcatBinaryStringsZRV", {Nil(), Raw("\x00\x01"sv), Nil()});
  EXPECT_EQ(r.bytes, "\x00\x01"s);
  EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingNone));

  // A UTF-16 and a UTF-8 string: their stored bytes back to back, tagged None.
  const StringResult mixed =
      CallString("ConcatBinaryStringsZRV", {Encoded("\xc3\xa9", EncodingUTF16), Text("\xc3\xa9")});
  EXPECT_EQ(mixed.bytes, "\xe9\x00\xc3\xa9"s);
  EXPECT_EQ(mixed.encoding, static_cast<uint32_t>(EncodingNone));

  EXPECT_EQ(CallBytes("ConcatBinaryStringsZRV", {Nil(), Nil()}), std::nullopt);
  EXPECT_EQ(CallBytes("ConcatBinaryStringsZRV", {Raw(""), Nil(), Raw(""), Raw(""), Nil(), Raw("")}),
            std::nullopt);
}

TEST_F(ByteUtilitiesTest, EveryArgumentCountConcatenatesInOrder) {
  const std::string_view pieces[] = {"a", "", "bc", "\0d"sv, "efgh", "\xff"};
  for (size_t count = 2; count <= 6; ++count) {
    for (size_t nil_at = 0; nil_at <= count; ++nil_at) {  // nil_at == count: no nil
      std::vector<host::Value> args;
      std::string want;
      for (size_t i = 0; i < count; ++i) {
        if (i == nil_at) {
          args.push_back(Nil());
        } else {
          args.push_back(Raw(pieces[i]));
          want += pieces[i];
        }
      }
      const std::optional<std::string> want_result =
          want.empty() ? std::nullopt : std::optional<std::string>(want);
      EXPECT_EQ(CallBytes("ConcatBinaryStringsZRV", args), want_result) << count << " arguments, nil at " << nil_at;
    }
  }
  const std::string long_piece(100000, 'z');
  EXPECT_EQ(CallBytes("ConcatBinaryStringsZRV", {Raw(long_piece), Raw("!"), Raw(long_piece)}),
            reference::Concat({long_piece, "!", long_piece}));
}

// Results of 16 MiB and more are copied block-wise with streaming stores past the
// alignment of the output: pieces of odd lengths put every piece at another offset.
TEST_F(ByteUtilitiesTest, LongConcatenationsKeepEveryByte) {
  std::mt19937 rng = SeededGenerator();
  const std::string a = RandomFrom(rng, "abcdefgh", (size_t{13} << 20) + 1);
  const std::string b = RandomFrom(rng, "0123456789", (size_t{1} << 20) + 3);
  const std::string c = RandomFrom(rng, "xyz", 127);
  const std::string d = RandomFrom(rng, "XYZ", (size_t{6} << 20) + 31);
  const std::optional<std::string> got =
      CallBytes("ConcatBinaryStringsZRV", {Raw(a), Raw(b), Raw(c), Nil(), Raw(d), Raw("!")});
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(*got == reference::Concat({a, b, c, d, "!"})) << "a difference in " << got->size() << " bytes";
}

}  // namespace
}  // namespace zrv::testing
