// The UTF-8 sequence reader of the plug-in and the host: every two-byte and
// three-byte sequence against a plain decoder of the standard's table of
// well-formed sequences, the four-byte edges, and sequences cut short by
// `available`, which it must never read past.
#include "lowlevel/utf8_sequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using zrv::lowlevel::ReadUtf8Sequence;

// The length of the well-formed sequence at `b` (up to 4 bytes), from the table of
// well-formed byte sequences in the Unicode standard (its 3.9); 0 for none.
size_t ReferenceLength(const unsigned char* b, size_t n) {
  const auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  if (n >= 2 && in(b[0], 0xC2, 0xDF) && in(b[1], 0x80, 0xBF)) return 2;
  if (n >= 3) {
    const bool second = (b[0] == 0xE0 && in(b[1], 0xA0, 0xBF)) || (in(b[0], 0xE1, 0xEC) && in(b[1], 0x80, 0xBF)) ||
                        (b[0] == 0xED && in(b[1], 0x80, 0x9F)) || (in(b[0], 0xEE, 0xEF) && in(b[1], 0x80, 0xBF));
    if (second && in(b[2], 0x80, 0xBF)) return 3;
  }
  if (n >= 4) {
    const bool second = (b[0] == 0xF0 && in(b[1], 0x90, 0xBF)) || (in(b[0], 0xF1, 0xF3) && in(b[1], 0x80, 0xBF)) ||
                        (b[0] == 0xF4 && in(b[1], 0x80, 0x8F));
    if (second && in(b[2], 0x80, 0xBF) && in(b[3], 0x80, 0xBF)) return 4;
  }
  return 0;
}

uint32_t ReferenceCode(const unsigned char* b, size_t length) {
  static constexpr unsigned kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  uint32_t code = b[0] & kLeadBits[length];
  for (size_t k = 1; k < length; ++k) code = code << 6 | (b[k] & 0x3Fu);
  return code;
}

void ExpectLikeReference(const unsigned char* b, size_t available) {
  uint32_t code = 0xFFFFFFFF;
  const size_t want = ReferenceLength(b, available);
  ASSERT_EQ(ReadUtf8Sequence(b, available, code), want)
      << std::hex << unsigned{b[0]} << " " << unsigned{b[1]} << " " << unsigned{b[2]} << ", available " << available;
  if (want != 0) {
    ASSERT_EQ(code, ReferenceCode(b, want));
  }
}

TEST(Utf8SequenceTest, EveryTwoAndThreeByteSequenceAsTheStandardReadsIt) {
  unsigned char b[4] = {0, 0, 0x80, 0x80};
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (const unsigned third : {0x00u, 0x41u, 0x80u, 0xBFu, 0xC0u}) {
        b[0] = static_cast<unsigned char>(lead);
        b[1] = static_cast<unsigned char>(second);
        b[2] = static_cast<unsigned char>(third);
        for (size_t available = 1; available <= 4; ++available) ExpectLikeReference(b, available);
      }
    }
  }
}

TEST(Utf8SequenceTest, FourByteEdges) {
  struct Case {
    std::string bytes;
    size_t want;
    uint32_t code;
  };
  const Case cases[] = {
      {"\xF0\x90\x80\x80", 4, 0x10000},   // the first past the BMP
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},  // the last code point
      {"\xF0\x8F\xBF\xBF", 0, 0},         // overlong U+FFFF
      {"\xF4\x90\x80\x80", 0, 0},         // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},         // a lead that starts nothing
      {"\xF0\x9F\x98\x41", 0, 0},         // the fourth byte not a continuation
      {"\xED\xA0\x80", 0, 0},             // a surrogate
      {"\xEF\xBF\xBD", 3, 0xFFFD},
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(ReadUtf8Sequence(p, c.bytes.size(), code), c.want) << c.bytes.size() << " bytes";
    if (c.want != 0) {
      EXPECT_EQ(code, c.code);
    }
    // One byte short is never well-formed, however the bytes past it look.
    EXPECT_EQ(ReadUtf8Sequence(p, c.bytes.size() - 1, code), 0u);
  }
}

}  // namespace
