// The host's conversions between its seven encodings, as "REALConvertString" and
// `host::Convert` give them. UTF-16 and UTF-32 bytes are written little-endian.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "entry.h"
#include "host.h"
#include "plugin_fixture.h"
#include "runtime_internal.h"

namespace zrv::testing {
namespace {

using host::StringRef;

constexpr uint32_t kUnknown = 0x00001234;

struct Case {
  std::string_view in_hex;
  uint32_t from;
  uint32_t to;
  std::optional<std::string_view> want_hex;  // nullopt: nil
};

constexpr Case kCases[] = {
    // One character into every encoding.
    {"C3A9", EncodingUTF8, EncodingUTF16, "E900"},
    {"C3A9", EncodingUTF8, EncodingUTF32, "E9000000"},
    {"C3A9", EncodingUTF8, EncodingMacRoman, "8E"},
    {"C3A9", EncodingUTF8, EncodingWindowsLatin1, "E9"},
    {"C3A9", EncodingUTF8, EncodingASCII, "3F"},             // unmappable
    {"C3A9", EncodingUTF8, EncodingNone, "C3A9"},            // bytes kept
    {"E9000000", EncodingUTF32, EncodingUTF8, "C3A9"},
    {"E900", EncodingUTF16, EncodingWindowsLatin1, "E9"},
    {"41", EncodingASCII, EncodingUTF16, "4100"},
    // A byte-order mark is a character like any other, kept both ways.
    {"EFBBBF41", EncodingUTF8, EncodingUTF16, "FFFE4100"},
    {"FFFE4100", EncodingUTF16, EncodingUTF8, "EFBBBF41"},
    {"FEFF", EncodingUTF16, EncodingUTF8, "EFBFBE"},         // U+FFFE, not swapped
    {"FFFE0000", EncodingUTF32, EncodingUTF16, "FFFE"},
    // Outside the Basic Multilingual Plane.
    {"00F60100", EncodingUTF32, EncodingUTF8, "F09F9880"},
    {"00F60100", EncodingUTF32, EncodingUTF16, "3DD800DE"},
    {"3DD800DE", EncodingUTF16, EncodingUTF32, "00F60100"},
    {"F09F9880", EncodingUTF8, EncodingASCII, "3F"},         // one "?" for the pair
    // Invalid source sequences: U+FFFD, or "?" in a single-byte target.
    {"C3", EncodingUTF8, EncodingUTF8, "EFBFBD"},            // even to itself
    {"41FF42", EncodingUTF8, EncodingMacRoman, "413F42"},
    {"FF", EncodingUTF8, EncodingASCII, "3F"},
    {"00D8", EncodingUTF16, EncodingUTF16, "FDFF"},          // lone surrogate
    {"41", EncodingUTF16, EncodingUTF8, "EFBFBD"},           // odd byte
    {"00001100", EncodingUTF32, EncodingUTF8, "EFBFBD"},     // beyond U+10FFFF
    {"80", EncodingASCII, EncodingUTF8, "EFBFBD"},
    {"80", EncodingASCII, EncodingASCII, "3F"},
    // One U+FFFD for each maximal part of a sequence that could have begun a
    // character, and one for each byte that could not.
    {"E2824142", EncodingUTF8, EncodingUTF16, "FDFF41004200"},  // cut short
    {"F09F98", EncodingUTF8, EncodingUTF16, "FDFF"},            // cut short by the end
    {"80BF", EncodingUTF8, EncodingUTF16, "FDFFFDFF"},          // stray continuations
    {"C0AF", EncodingUTF8, EncodingUTF16, "FDFFFDFF"},          // overlong
    {"E08080", EncodingUTF8, EncodingUTF16, "FDFFFDFFFDFF"},
    {"EDA080", EncodingUTF8, EncodingUTF16, "FDFFFDFFFDFF"},    // a surrogate
    {"F4908080", EncodingUTF8, EncodingUTF16, "FDFFFDFFFDFFFDFF"},  // beyond U+10FFFF
    {"F5", EncodingUTF8, EncodingUTF16, "FDFF"},
    {"3DD84100", EncodingUTF16, EncodingUTF8, "EFBFBD41"},      // high surrogate alone
    {"00DC3DD8", EncodingUTF16, EncodingUTF8, "EFBFBDEFBFBD"},  // pair the wrong way round
    // Mac OS Roman, and raw bytes read as Mac OS Roman.
    {"80", EncodingMacRoman, EncodingUTF8, "C384"},
    {"C384", EncodingUTF8, EncodingMacRoman, "80"},
    {"80", EncodingNone, EncodingUTF8, "C384"},
    {"80", EncodingNone, EncodingUTF16, "C400"},
    {"80", EncodingMacRoman, EncodingMacRoman, "80"},
    {"E282AC", EncodingUTF8, EncodingMacRoman, "DB"},
    // Windows-1252, including its five bytes that map to C1 controls.
    {"80", EncodingWindowsLatin1, EncodingUTF8, "E282AC"},
    {"818D8F909D", EncodingWindowsLatin1, EncodingUTF8, "C281C28DC28FC290C29D"},
    {"C281C28DC28FC290C29D", EncodingUTF8, EncodingWindowsLatin1, "818D8F909D"},
    {"81", EncodingWindowsLatin1, EncodingWindowsLatin1, "81"},
    {"81", EncodingWindowsLatin1, EncodingMacRoman, "3F"},
    {"80", EncodingWindowsLatin1, EncodingNone, "80"},
    // Empty strings stay empty (not nil); unknown ids give nil.
    {"", EncodingUTF8, EncodingUTF16, ""},
    {"", EncodingNone, EncodingASCII, ""},
    {"41", kUnknown, EncodingUTF8, std::nullopt},
    {"41", EncodingUTF8, kUnknown, std::nullopt},
    {"", EncodingUTF8, kUnknown, std::nullopt},
};

TEST(HostEncodingsTest, ConvertsBetweenEncodings) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "cases are little-endian";
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.in_hex) + " " + host::EncodingName(c.from) + " -> " +
                 host::EncodingName(c.to));
    StringRef in = host::MakeString(Unhex(c.in_hex), c.from);
    StringRef out = host::Convert(in, c.to);
    if (!c.want_hex) {
      EXPECT_TRUE(out.is_nil()) << Describe(out);
      continue;
    }
    ASSERT_FALSE(out.is_nil());
    EXPECT_EQ(Describe(out), host::EncodingName(c.to) + " " + std::string(*c.want_hex));
  }
}

// The entry serves the same conversions, and gives a string of its own.
TEST(HostEncodingsTest, EntryGivesNewStringAndNilForNil) {
  auto convert = EntryOf<REALConvertStringProc>("REALConvertString");
  StringRef in = host::MakeString("\x80", EncodingMacRoman);
  StringRef out = StringRef::Adopt(convert(in.get(), EncodingUTF8));
  EXPECT_EQ(Describe(out), "UTF8 C384");
  EXPECT_EQ(out.get()->refCount, 1);
  StringRef same = StringRef::Adopt(convert(in.get(), EncodingMacRoman));
  EXPECT_NE(same.get(), in.get());
  EXPECT_EQ(convert(nullptr, EncodingUTF8), nullptr);
  EXPECT_TRUE(host::Convert(StringRef(), EncodingUTF8).is_nil());
}

// Each single-byte code page is a bijection onto its characters: every byte comes
// back from UTF-8 as itself (ASCII only up to 0x7F).
TEST(HostEncodingsTest, SingleByteEncodingsRoundTripEveryByte) {
  for (uint32_t encoding : {EncodingMacRoman, EncodingWindowsLatin1, EncodingASCII}) {
    for (int byte = 0; byte < 256; ++byte) {
      SCOPED_TRACE(host::EncodingName(encoding) + " byte " + std::to_string(byte));
      const std::string in(1, static_cast<char>(byte));
      StringRef utf8 = host::Convert(host::MakeString(in, encoding), EncodingUTF8);
      if (encoding == EncodingASCII && byte >= 0x80) {
        EXPECT_EQ(Hex(utf8.bytes()), "EFBFBD");
        continue;
      }
      StringRef back = host::Convert(utf8, encoding);
      EXPECT_EQ(Hex(back.bytes()), Hex(in));
    }
  }
}

TEST(HostEncodingsTest, MakeTextConvertsFromUtf8) {
  EXPECT_EQ(Describe(host::MakeText("\u00e9", EncodingUTF16)), "UTF16 E900");
  EXPECT_EQ(Describe(host::MakeText("\u00e9", EncodingNone)), "None C3A9");
  EXPECT_EQ(Describe(host::MakeText("", EncodingASCII)), "ASCII ");
  EXPECT_TRUE(host::MakeText("a", kUnknown).is_nil());
}

TEST(HostEncodingsTest, EncodingNames) {
  struct NameCase {
    uint32_t encoding;
    std::string_view name;
  };
  constexpr NameCase kNames[] = {
      {EncodingUTF8, "UTF8"},
      {EncodingUTF16, "UTF16"},
      {EncodingUTF32, "UTF32"},
      {EncodingASCII, "ASCII"},
      {EncodingMacRoman, "MacRoman"},
      {EncodingWindowsLatin1, "WindowsLatin1"},
      {EncodingNone, "None"},
      {0x00001234, "0x00001234"},
      {0xFFFFFFFF, "0xFFFFFFFF"},
  };
  for (const NameCase& c : kNames) EXPECT_EQ(host::EncodingName(c.encoding), c.name);
}

}  // namespace
}  // namespace zrv::testing

namespace zrv::testing {
namespace {

using host::Runtime;
using host::ScopedRuntimeSwitches;

// The UTF-16 units as bytes in machine order.
std::string Utf16Bytes(std::u16string_view units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// Long conversions go through ICU a piece of 2^20 units at a time; a character cut
// by a piece's edge must come out whole, whichever side of the conversion cuts it.
TEST(HostEncodingsTest, CharactersCutByAPieceEdgeComeOutWhole) {
  ScopedRuntimeSwitches switches;
  Runtime::SetFastConversions(false);  // every conversion through ICU
  constexpr size_t kPiece = size_t{1} << 20;
  for (const size_t before : {kPiece - 1, kPiece - 2, 2 * kPiece - 1, 3 * kPiece - 1}) {
    // An emoji whose surrogates straddle the edge, and an é with a stray byte after it.
    std::u16string units(before, u'a');
    units += u"\U0001F600\u00E9\uFFFD";
    units.append(kPiece / 2, u'b');
    std::string utf8(before, 'a');
    utf8 += "\xF0\x9F\x98\x80\xC3\xA9\xFF";
    utf8.append(kPiece / 2, 'b');

    const StringRef from_utf8 = host::Convert(host::MakeString(utf8, EncodingUTF8), EncodingUTF16);
    EXPECT_TRUE(from_utf8.bytes() == Utf16Bytes(units)) << before;
    std::string repaired = utf8;
    repaired.replace(before + 6, 1, "\xEF\xBF\xBD");
    const StringRef to_utf8 = host::Convert(host::MakeString(Utf16Bytes(units), EncodingUTF16), EncodingUTF8);
    EXPECT_TRUE(to_utf8.bytes() == repaired) << before;
    const StringRef to_utf32 = host::Convert(to_utf8, EncodingUTF32);
    ASSERT_EQ(to_utf32.bytes().size(), 4 * (before + 3 + kPiece / 2)) << before;
    EXPECT_EQ(to_utf32.bytes().substr(4 * before, 8), std::string("\x00\xF6\x01\x00\xE9\x00\x00\x00", 8));
  }
}

// A conversion through ICU passes through UTF-16 a piece at a time, never the
// whole text at once, and a large one leaves no buffer behind it: its result is
// the only memory it holds once it returns.
TEST(HostEncodingsTest, LargeConversionsThroughIcuHoldNoWholeIntermediate) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit process has little room for the strings";
  ScopedRuntimeSwitches switches;
  Runtime::SetFastConversions(false);  // every conversion through ICU
  constexpr size_t kLength = size_t{40} << 20;
  std::string utf8(kLength, 'a');
  utf8[kLength / 2] = static_cast<char>(0xFF);  // malformed, and so ICU's to convert whatever the switch
  const StringRef in = host::MakeString(utf8, EncodingUTF8);
  utf8 = std::string();
  const StringRef utf16 = host::Convert(in, EncodingUTF16);
  ASSERT_EQ(utf16.bytes().size(), 2 * kLength);
  EXPECT_EQ(utf16.bytes().substr(kLength, 2), "\xFD\xFF");
  EXPECT_LE(host::internal::MostConversionUnitBytes(), size_t{4} << 20) << "a whole UTF-16 form was held";
  EXPECT_LE(host::internal::ConversionBufferBytes(), size_t{64} << 20) << "a large buffer was kept";
}

// ICU converts no more than 2^30 - 1 units in one call; a 1 GiB string, whose 2^30
// units lie past that, still converts, and its result holds every byte.
TEST(HostEncodingsTest, AGibibyteStringConverts) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit process has no room for the string and its conversion";
  constexpr size_t kLength = size_t{1} << 30;
  StringRef raw = host::MakeStringFilled(kLength, EncodingNone, [](char* content, size_t capacity) {
    std::memset(content, 'a', capacity);
    content[capacity - 1] = static_cast<char>(0xA5);  // a bullet in Mac OS Roman
    return capacity;
  });
  const StringRef utf8 = host::Convert(raw, EncodingUTF8);
  raw = StringRef();
  ASSERT_FALSE(utf8.is_nil());
  EXPECT_EQ(utf8.bytes().size(), kLength + 2);
  EXPECT_EQ(utf8.bytes().substr(kLength - 8), "aaaaaaa\xE2\x80\xA2");
  EXPECT_EQ(utf8.encoding(), EncodingUTF8);
}

}  // namespace
}  // namespace zrv::testing
