// Windows-1252 and ISO 8859-1, both ways, called through the host as a host program
// calls them.
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugin_fixture.h"
#include "single_byte_reference.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using reference::ByteTable;

// UTF-16 units as the bytes of a host string in machine order.
std::string UnitBytes(const std::vector<uint16_t>& units) {
  std::string bytes(2 * units.size(), '\0');
  if (!units.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}
host::Value Units(const std::vector<uint16_t>& units) { return Tagged(UnitBytes(units), EncodingUTF16); }

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

// A model result compared with a plug-in result: "" means nil.
std::optional<std::string> OrNil(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

struct SingleByteSet {
  const char* encoder;
  const char* decoder;
  ByteTable table;
};

const SingleByteSet& CP1252() {
  static const SingleByteSet set{"EncodingToCP1252ZRV", "DecodingFromCP1252ZRV", reference::CP1252Table()};
  return set;
}
const SingleByteSet& ISO8859() {
  static const SingleByteSet set{"EncodingToISO8859ZRV", "DecodingFromISO8859ZRV", reference::ISO8859Table()};
  return set;
}

class SingleByteTest : public PluginTest {};

TEST_F(SingleByteTest, EncodesTheWorkedExamples) {
  struct Case {
    const char* function;
    host::Value in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"EncodingToCP1252ZRV", Text("a€b"), "\x61\x80\x62"s},
      {"EncodingToISO8859ZRV", Text("a€b"), "\x61\x62"s},  // no euro sign in ISO 8859-1
      {"EncodingToISO8859ZRV", Units({0x0081}), "\x81"s},
      {"EncodingToCP1252ZRV", Units({0x0081}), std::nullopt},  // nothing written
      {"EncodingToCP1252ZRV", Text("x\xc4\x80y\xef\xbb\xbfz\xf0\x9f\x98\x80!"), "xyz!"s},  // U+0100, U+FEFF, U+1F600 dropped
      {"EncodingToCP1252ZRV", Units({0x0000}), "\x00"s},
      {"EncodingToCP1252ZRV", Text("Ÿ™Š"), "\x9f\x99\x8a"s},
      {"EncodingToISO8859ZRV", Text("é"), "\xe9"s},
      // A raw string is text in Mac OS Roman: its byte 0x8E is é.
      {"EncodingToISO8859ZRV", Raw("\x8e"), "\xe9"s},
      // An odd last byte of UTF-16 is no unit; the host's conversion drops it.
      {"EncodingToISO8859ZRV", Tagged("A\0B"sv, EncodingUTF16), "A"s},
  };
  for (const Case& c : cases) {
    const StringResult r = CallString(c.function, {c.in});
    EXPECT_EQ(r.bytes, c.want) << c.function << " " << Describe(std::get<host::StringRef>(c.in));
    if (r.bytes) {
      EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingNone)) << c.function;
    }
  }
}

TEST_F(SingleByteTest, DecodesTheWorkedExamples) {
  struct Case {
    const char* function;
    std::string_view in;
    std::string want;  // UTF-8
  };
  const Case cases[] = {
      {"DecodingFromCP1252ZRV", "\x80\x41\x9f", "€AŸ"},
      {"DecodingFromCP1252ZRV", "\x81", "\x00"s},
      {"DecodingFromISO8859ZRV", "\x80\xe9", "\xc2\x80\xc3\xa9"},
      {"DecodingFromISO8859ZRV", "\x00"sv, "\x00"s},
  };
  for (const Case& c : cases) {
    const StringResult r = CallString(c.function, {Raw(c.in)});
    EXPECT_EQ(r.bytes, c.want) << c.function << " " << Hex(c.in);
    EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingUTF8)) << c.function;
  }
  // The stored bytes are read, whatever the string's encoding: é in UTF-8 is C3 A9.
  EXPECT_EQ(CallBytes("DecodingFromISO8859ZRV", {Text("é")}), "Ã©");
}

TEST_F(SingleByteTest, NilAndEmptyGiveNil) {
  for (const SingleByteSet* set : {&CP1252(), &ISO8859()}) {
    for (const char* function : {set->encoder, set->decoder}) {
      EXPECT_EQ(CallBytes(function, {Nil()}), std::nullopt) << function;
      EXPECT_EQ(CallBytes(function, {Raw("")}), std::nullopt) << function;
      EXPECT_EQ(CallBytes(function, {Text("")}), std::nullopt) << function;
    }
  }
}

// The plug-in's Windows-1252 table, read back byte by byte through the decoder, is
// the one Python's codec defines; its five undefined bytes read as NUL.
TEST_F(SingleByteTest, CP1252TableMatchesPythonsCodec) {
  const std::optional<std::string> got = CallBytes("DecodingFromCP1252ZRV", {Raw(AllBytes())});
  std::string want;
  for (size_t b = 0; b < 256; ++b) {
    const int32_t u = reference::kPythonCP1252[b];
    reference::AppendUtf8(want, static_cast<char16_t>(u < 0 ? 0 : u));
  }
  EXPECT_EQ(got, want);

  int undefined = 0;
  for (size_t b = 0; b < 256; ++b) {
    if (reference::kPythonCP1252[b] >= 0) continue;
    ++undefined;
    EXPECT_EQ(CallBytes("DecodingFromCP1252ZRV", {Raw(std::string(1, static_cast<char>(b)))}), "\x00"s)
        << "byte " << b;
  }
  EXPECT_EQ(undefined, 5) << "the reference itself has changed";
}

TEST_F(SingleByteTest, DecodesEveryByte) {
  for (const SingleByteSet* set : {&CP1252(), &ISO8859()}) {
    EXPECT_EQ(CallBytes(set->decoder, {Raw(AllBytes())}), reference::Decode(set->table, AllBytes()))
        << set->decoder;
  }
}

// Units 0x0000 and the five bytes that hold 0: the smallest byte wins, so U+0000
// is 0x00 and no undefined byte is ever written, also when the text holds every
// character that Windows-1252 can hold.
TEST_F(SingleByteTest, SmallestByteRule) {
  EXPECT_EQ(CallBytes("EncodingToCP1252ZRV", {Units({0, 0x41, 0})}), "\x00\x41\x00"s);
  std::vector<uint16_t> units;
  for (uint16_t u : CP1252().table) units.push_back(u);
  const std::optional<std::string> encoded = CallBytes("EncodingToCP1252ZRV", {Units(units)});
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(encoded->size(), 256u);
  for (char undefined : "\x81\x8d\x8f\x90\x9d"sv) {
    EXPECT_EQ(encoded->find(undefined), std::string::npos) << Hex(std::string(1, undefined));
  }
  EXPECT_EQ(*encoded, reference::Encode(CP1252().table, units));
}

// Every unit of the Basic Multilingual Plane through each encoder, against the walk
// over all 256 entries. Surrogates cannot stand alone in a host string, so each
// appears once as the half of a pair; the pairs are dropped whole.
TEST_F(SingleByteTest, EncodesEveryBmpUnitAsTheWalkDoes) {
  std::vector<uint16_t> units;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if (u < 0xD800 || u > 0xDFFF) units.push_back(static_cast<uint16_t>(u));
  }
  for (uint16_t k = 0; k < 0x400; ++k) {
    units.push_back(static_cast<uint16_t>(0xD800 + k));
    units.push_back(static_cast<uint16_t>(0xDC00 + k));
  }
  for (const SingleByteSet* set : {&CP1252(), &ISO8859()}) {
    EXPECT_EQ(CallBytes(set->encoder, {Units(units)}), OrNil(reference::Encode(set->table, units)))
        << set->encoder;
  }
}

// The encoder and the decoder take runs of characters that need no table in one
// step; one character that does, at every place of inputs around the run length
// and around the vector kernels' runs (the encoder's from 64 units on), must come
// out as the model says.
TEST_F(SingleByteTest, RunsAroundOneSpecialCharacter) {
  const uint16_t specials[] = {0x20AC, 0x00E9, 0x0100, 0x0000, 0x0081};
  for (const SingleByteSet* set : {&CP1252(), &ISO8859()}) {
    for (size_t length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 49u, 63u, 64u, 65u, 80u, 95u, 96u, 97u}) {
      for (size_t at = 0; at < length; ++at) {
        for (uint16_t special : specials) {
          std::vector<uint16_t> units(length, 'a');
          units[at] = special;
          EXPECT_EQ(CallBytes(set->encoder, {Units(units)}), OrNil(reference::Encode(set->table, units)))
              << set->encoder << " length " << length << " at " << at << " unit " << special;
        }
        for (char special : "\x80\x81\x9f\xe9\x7f"sv) {
          std::string bytes(length, 'a');
          bytes[at] = special;
          EXPECT_EQ(CallBytes(set->decoder, {Raw(bytes)}), reference::Decode(set->table, bytes))
              << set->decoder << " length " << length << " at " << at;
        }
      }
    }
  }
}

// Texts long enough for the vector kernels, mixing units each set writes as their
// own byte, units it looks up (the Windows-1252 specials of pages 0x01, 0x02, 0x20
// and 0x21 and the units 0x80-0x9F), units it drops (Greek, surrogate pairs) and
// units next to each of those ranges, at every length around the 16-unit and
// 32-byte runs and the length below which no kernel is used.
TEST_F(SingleByteTest, MixedTextsOfEveryLengthAsTheWalkDoes) {
  const uint16_t palette[] = {'a',    0x007F, 0x0080, 0x0081, 0x009F, 0x00A0, 0x00E9, 0x00FF, 0x0100,
                              0x0152, 0x0161, 0x017D, 0x0192, 0x02C6, 0x02DC, 0x03B1, 0x2013, 0x20AC,
                              0x2122, 0x2123, 0x21FF, 0x2200, 0xFEFF, 0xFFFF, 0x0000};
  std::mt19937 rng(1252);
  std::uniform_int_distribution<size_t> pick(0, std::size(palette) + 5);
  for (size_t length = 56; length <= 200; ++length) {
    std::vector<uint16_t> units;
    std::string bytes;
    while (units.size() < length) {
      const size_t k = pick(rng);
      if (k >= std::size(palette) + 1) {
        units.push_back(static_cast<uint16_t>('a' + k % 26));  // ASCII runs between
      } else if (k == std::size(palette)) {
        units.push_back(0xD83D);  // a pair, dropped whole
        units.push_back(0xDE00);
      } else {
        units.push_back(palette[k]);
      }
      bytes += static_cast<char>(rng() & 0xFF);
    }
    for (const SingleByteSet* set : {&CP1252(), &ISO8859()}) {
      EXPECT_EQ(CallBytes(set->encoder, {Units(units)}), OrNil(reference::Encode(set->table, units)))
          << set->encoder << " length " << units.size();
      EXPECT_EQ(CallBytes(set->decoder, {Raw(bytes)}), reference::Decode(set->table, bytes))
          << set->decoder << " length " << bytes.size();
    }
  }
}

// Decoding more than 1024 bytes makes the output block grow on the way; every
// character arrives.
TEST_F(SingleByteTest, DecodesLongInputComplete) {
  for (size_t length : {1024u, 1025u, 2000u, 70000u}) {
    std::string bytes;
    for (size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    for (const SingleByteSet* set : {&CP1252(), &ISO8859()}) {
      EXPECT_EQ(CallBytes(set->decoder, {Raw(bytes)}), reference::Decode(set->table, bytes))
          << set->decoder << " length " << length;
    }
  }
}

TEST_F(SingleByteTest, RoundTripsEveryDefinedByte) {
  for (const SingleByteSet* set : {&CP1252(), &ISO8859()}) {
    std::string defined;
    for (size_t b = 0; b < 256; ++b) {
      if (b == 0 || set->table[b] != 0) defined += static_cast<char>(b);
    }
    const std::optional<std::string> text = CallBytes(set->decoder, {Raw(defined)});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(CallBytes(set->encoder, {Text(*text)}), defined) << set->encoder;
  }
}

}  // namespace
}  // namespace zrv::testing
