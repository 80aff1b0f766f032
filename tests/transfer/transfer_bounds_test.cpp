// The transfer codecs' kernels (hex encoder and decoder, URL encoder, quoted-printable
// decoder and encoder) against the
// plain models on every length where one kernel hands over to the next (blocks of
// 16 and 32 bytes, 32 and 64 digits, the URL encoder's last 64 bytes) and on long
// inputs, with inputs that end exactly where their heap block ends, so that a read
// past either end stops under AddressSanitizer. The suite runs this program once
// per CPU level (ZRV_SIMD_LEVEL), so each kernel is held to the same model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/cpu_level.h"
#include "common/streaming.h"
#include "exact_string.h"
#include "hex_reference.h"
#include "in_process.h"
#include "quoted_printable_reference.h"
#include "transfer/hex.h"
#include "transfer/hex_kernels.h"
#include "transfer/quoted_printable.h"
#include "transfer/url.h"
#include "transfer_test_support.h"
#include "url_reference.h"

namespace zrv::testing {
namespace {

// 0..300 takes every tail of every block size in turn; the rest are the edges of
// larger multiples of 32 and 64 and one long odd length.
std::vector<size_t> SwitchLengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t base : {size_t{511}, size_t{1023}, size_t{4095}}) {
    for (size_t n = base; n <= base + 2; ++n) lengths.push_back(n);
  }
  lengths.push_back(100003);
  return lengths;
}

class TransferBoundsTest : public InProcessTest {
 protected:
  static void SetUpTestSuite() {
    static const bool printed = [] {
      std::cout << "[  level   ] " << CpuLevelName(SimdLevel()) << "\n";
      return true;
    }();
    (void)printed;
  }
};
using HexBoundsTest = TransferBoundsTest;
using UrlBoundsTest = TransferBoundsTest;
using QuotedPrintableBoundsTest = TransferBoundsTest;

TEST_F(HexBoundsTest, EncodesEveryLengthLikeTheModel) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  for (size_t n : SwitchLengths()) {
    const std::string bytes = RandomBytes(rng, n);
    ExactString in(bytes);
    EXPECT_TRUE(SameResult(Bytes(EncodingToHex(in.get())), reference::HexEncode(bytes))) << "length " << n;
  }
}

// Each byte value at each position of a 32-byte block and of the tail after it.
TEST_F(HexBoundsTest, EncodesEveryByteValueInEveryLane) {
  for (size_t shift = 0; shift < 48; ++shift) {
    std::string bytes(256 + shift, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i + 256 - shift) & 0xFF);
    ExactString in(bytes);
    EXPECT_TRUE(SameResult(Bytes(EncodingToHex(in.get())), reference::HexEncode(bytes))) << "shift " << shift;
  }
}

// The streaming writer of long texts takes the digits before the first cache-line
// boundary of its output and after its last whole block through the cache: every
// alignment of the output (odd ones never stream) and every tail, against the
// model. The bytes around the digits must stay as they were.
TEST_F(HexBoundsTest, StreamedDigitsMatchTheModelAtEveryAlignment) {
  std::mt19937 rng(kTransferSeed);
  const std::string bytes = RandomBytes(rng, 400);
  std::string out(2 * bytes.size() + 2 * 64, '\0');
  for (size_t offset = 0; offset < 64; ++offset) {
    for (const size_t n : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{100}, size_t{400}}) {
      std::fill(out.begin(), out.end(), '#');
      WriteHexDigitsStreaming(reinterpret_cast<const unsigned char*>(bytes.data()), n, out.data() + offset);
      const std::string want = std::string(offset, '#') + reference::HexEncode(bytes.substr(0, n)) +
                               std::string(out.size() - offset - 2 * n, '#');
      EXPECT_TRUE(out == want) << "offset " << offset << ", length " << n;
    }
  }
}

// Texts from kStreamingResultBytes digits on are written that way: just below, at and
// just past the switch.
TEST_F(HexBoundsTest, EncodesAtTheStreamingSwitchLikeTheModel) {
  std::mt19937 rng(kTransferSeed);
  const size_t switch_bytes = kStreamingResultBytes / 2;
  const std::string bytes = RandomBytes(rng, switch_bytes + 47);
  for (const size_t n : {switch_bytes - 1, switch_bytes, switch_bytes + 47}) {
    const std::string part = bytes.substr(0, n);
    ExactString in(part);
    EXPECT_TRUE(SameResult(Bytes(EncodingToHex(in.get())), reference::HexEncode(part))) << "length " << n;
  }
}

// Digits of both cases among bytes of every value, so each lane meets digits,
// letters and the non-digits on either side of their ranges ('/', ':', '@', 'G',
// '`', 'g' and their high-bit twins).
TEST_F(HexBoundsTest, DecodesEveryLengthLikeTheModel) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  std::bernoulli_distribution digit(0.5);
  for (size_t n : SwitchLengths()) {
    std::string text = RandomBytes(rng, n);
    const std::string digits = RandomFrom(rng, "0123456789abcdefABCDEF/:@G`g\xaf\xba\xc1\xe6", n);
    for (size_t i = 0; i < n; ++i) {
      if (digit(rng)) text[i] = digits[i];
    }
    ExactString in(text);
    EXPECT_TRUE(SameResult(Bytes(DecodingToHex(in.get())), reference::HexDecode(text))) << "length " << n;
  }
}

TEST_F(HexBoundsTest, DecodesEveryByteValueInEveryLane) {
  for (size_t shift = 0; shift < 80; ++shift) {
    std::string text(512 + shift, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i + 512 - shift) & 0xFF);
    ExactString in(text);
    EXPECT_TRUE(SameResult(Bytes(DecodingToHex(in.get())), reference::HexDecode(text))) << "shift " << shift;
  }
}

// The dump shares the encoder's kernel; its input is the caller's string too.
TEST_F(HexBoundsTest, DumpsEveryLengthLikeTheModel) {
  std::mt19937 rng(kTransferSeed);
  for (size_t n = 1; n <= 130; ++n) {
    const std::string bytes = RandomBytes(rng, n);
    ExactString in(bytes);
    ExactString end("\n");
    ExactString space(" ");
    EXPECT_TRUE(SameResult(Bytes(Hexstring(in.get(), 2, 16, nullptr, end.get(), space.get(), nullptr)),
                           reference::HexDump(bytes, 2, 16, "", "\n", " ", "")))
        << "length " << n;
  }
}

// Layouts the line kernel takes (lines of up to 16 whole bytes and 128 characters)
// and layouts on either side of its limits (odd digits to a line, 17 bytes, long
// pieces), with pieces that hold a zero byte, on inputs of every length around
// whole lines and the kernel's 16-byte reads.
TEST_F(HexBoundsTest, DumpsInEveryLayoutLikeTheModel) {
  struct Layout {
    int32_t hexlen, linelen;
    std::string start, end, space, filler;
  };
  const std::string zero("\0", 1);
  const std::vector<Layout> layouts = {
      {2, 16, "", "\n", " ", ""},       {2, 8, "> ", "\r\n", "  ", ""},
      {4, 8, "", "\n", " ", "x"},       {1, 32, "[", "]", "", ""},
      {32, 1, "", "", "", "."},         {2, 1, "", ",", "", ""},
      {3, 3, "", "\n", "-", "ab"},      {2, 17, "", "\n", " ", ""},
      {1, 33, "", "\n", "", ""},        {2, 16, std::string(60, 's'), std::string(20, 'e'), " ", ""},
      {2, 16, std::string(61, 's'), std::string(20, 'e'), " ", ""},
      {2, 4, zero, "\n", " ", ""},      {2, 4, "", "\n", zero, "0"}};
  std::mt19937 rng(kTransferSeed);
  for (const Layout& l : layouts) {
    ExactString start(l.start);
    ExactString end(l.end);
    ExactString space(l.space);
    ExactString filler(l.filler);
    for (size_t n = 1; n <= 100; ++n) {
      const std::string bytes = RandomBytes(rng, n);
      ExactString in(bytes);
      EXPECT_TRUE(SameResult(Bytes(Hexstring(in.get(), l.hexlen, l.linelen, start.get(), end.get(), space.get(),
                                             filler.get())),
                             reference::HexDump(bytes, l.hexlen, l.linelen, l.start, l.end, l.space, l.filler)))
          << "layout " << l.hexlen << "x" << l.linelen << ", length " << n;
    }
  }
}

// Inputs where no byte, a few or most bytes need an escape, so the encoder stores
// whole blocks, walks the runs between escapes, or expands a block slot by slot; the
// space and the plus sign are frequent, as each option treats them differently.
TEST_F(UrlBoundsTest, EncodesEveryLengthLikeTheModel) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  constexpr std::string_view kSafe = "abcxyzABCXYZ0189!*-.@_";
  std::uniform_int_distribution<int> percent(0, 99);
  for (int escapes_percent : {0, 5, 30, 100}) {
    for (size_t n : SwitchLengths()) {
      std::string bytes = RandomFrom(rng, kSafe, n);
      const std::string noise = RandomBytes(rng, n);
      for (size_t i = 0; i < n; ++i) {
        const int roll = percent(rng);
        if (roll < escapes_percent) bytes[i] = noise[i];
        if (roll == 99) bytes[i] = ' ';
        if (roll == 98) bytes[i] = '+';
      }
      ExactString in(bytes);
      for (int32_t options = 0; options < 4; ++options) {
        EXPECT_TRUE(SameResult(Bytes(EncodingToURL2(in.get(), options)), reference::UrlEncode(bytes, options)))
            << "length " << n << ", " << escapes_percent << "% noise, options " << options;
      }
    }
  }
}

// Each byte value at each position of a block, among bytes that need no escape.
TEST_F(UrlBoundsTest, EncodesEveryByteValueInEveryLane) {
  for (size_t shift = 0; shift < 32; ++shift) {
    for (int32_t options = 0; options < 4; ++options) {
      std::string bytes;
      for (int b = 0; b < 256; ++b) {
        bytes += std::string(shift, 'k');
        bytes += static_cast<char>(b);
        bytes += std::string(64 - shift, 'k');
      }
      ExactString in(bytes);
      EXPECT_TRUE(SameResult(Bytes(EncodingToURL2(in.get(), options)), reference::UrlEncode(bytes, options)))
          << "shift " << shift << ", options " << options;
    }
  }
}

// Each byte value at each position of a block in which most bytes need an escape,
// so that every lane of the expansion, and every packing of four slots, meets it.
TEST_F(UrlBoundsTest, ExpandsEveryByteValueInEveryLane) {
  constexpr std::string_view kMix = "% +\xff~a\x80Z";
  for (size_t shift = 0; shift < 32; ++shift) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
      for (size_t k = 0; k < 32; ++k) {
        bytes += k == shift ? static_cast<char>(b) : kMix[(k + static_cast<size_t>(b)) % kMix.size()];
      }
    }
    bytes += std::string(64, 'k');
    ExactString in(bytes);
    for (int32_t options = 0; options < 4; ++options) {
      EXPECT_TRUE(SameResult(Bytes(EncodingToURL2(in.get(), options)), reference::UrlEncode(bytes, options)))
          << "shift " << shift << ", options " << options;
    }
  }
}

// Texts dense in escapes, broken escapes and breaks, and the encoder's own output,
// cut to every length: the decoder reads escape digits ahead of its block.
TEST_F(QuotedPrintableBoundsTest, DecodesEveryLengthLikeTheModel) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  const std::string encoded = reference::QuotedPrintableEncode(RandomBytes(rng, 100003), 72);
  for (size_t n : SwitchLengths()) {
    for (const std::string& text : {RandomFrom(rng, "=0aF\r\n \tqz", n), encoded.substr(0, n)}) {
      ExactString in(text);
      EXPECT_TRUE(SameResult(Bytes(DecodingToQuotedPrintable(in.get())), reference::QuotedPrintableDecode(text)))
          << "length " << n;
    }
  }
}

// The pieces the decoder's block kernels tell apart, and those at which they hand
// over to the byte loop: escapes of both cases, broken escapes (a non-digit on
// either side, an "=" among the digits), soft breaks of two and three bytes, "="
// before a blank, every line break and runs of them whose pairing depends on what
// came first.
constexpr std::string_view kQuotedPrintablePieces[] = {
    "=41", "=e9", "=Fa", "=G1", "=4x", "=4\r", "=\r\n", "=\n\r", "=\r", "=\n", "=\r\r", "=\n\n", "= \r\nz",
    "=\tx\n", "==41", "=4=", "=", "\r\n", "\n\r", "\r", "\n", "\r\n\r\n", "\n\r\n", "\r\r\n", "q", "=3D",
};

// Each piece at every offset of the first blocks, behind plain text and behind a run
// of escapes (so that the block before it ends inside an escape), with more of the
// background after it, cut at every length around the blocks' edges.
TEST_F(QuotedPrintableBoundsTest, DecodesEveryPieceAtEveryOffset) {
  const std::string backgrounds[] = {std::string(140, 'q'), [] {
                                       std::string s;
                                       while (s.size() < 140) s += "=C3=A9x";
                                       return s;
                                     }()};
  for (const std::string& background : backgrounds) {
    for (std::string_view piece : kQuotedPrintablePieces) {
      for (size_t at = 0; at <= 70; ++at) {
        std::string text = background.substr(0, at);
        text += piece;
        text += background.substr(at);
        for (size_t n : {text.size(), at + piece.size(), size_t{66}, size_t{67}, size_t{68}, size_t{98}, size_t{99},
                         size_t{100}}) {
          if (n > text.size()) continue;
          const std::string cut = text.substr(0, n);
          ExactString in(cut);
          ASSERT_TRUE(SameResult(Bytes(DecodingToQuotedPrintable(in.get())), reference::QuotedPrintableDecode(cut)))
              << "input " << ::testing::PrintToString(cut);
        }
      }
    }
  }
}

// Long texts of random pieces, so that blocks hold every mixture of them and end
// inside any of them.
TEST_F(QuotedPrintableBoundsTest, DecodesRandomPiecesLikeTheModel) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  std::uniform_int_distribution<size_t> pick(0, std::size(kQuotedPrintablePieces) - 1);
  std::uniform_int_distribution<int> plain(0, 12);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    while (text.size() < 3000) {
      text += kQuotedPrintablePieces[pick(rng)];
      text += std::string(static_cast<size_t>(plain(rng)), 'p');
    }
    ExactString in(text);
    ASSERT_TRUE(SameResult(Bytes(DecodingToQuotedPrintable(in.get())), reference::QuotedPrintableDecode(text)))
        << "round " << round;
  }
}

// Text of words, blanks and now and then an escape or a line break, so that the
// encoder's run kernel copies runs that end at a blank, at an escape, at a line
// break, at the line's limit and at the end of the input; cut to every length and
// encoded at line lengths around the run widths. Then text and noise in turns of
// a chunk, which the encoder tells apart chunk by chunk.
TEST_F(QuotedPrintableBoundsTest, EncodesTextLikeTheModel) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  const std::string text = RandomFrom(rng, "etaoinshrdlu etaoinshrdlu etaoinshrdlu\tETAOIN,.=\n", 9000);
  for (int32_t line_length : {2, 3, 5, 17, 18, 19, 34, 35, 36, 72, 76, 1000, INT32_MAX}) {
    for (size_t n : SwitchLengths()) {
      if (n > text.size()) continue;
      const std::string cut = text.substr(0, n);
      ExactString in(cut);
      ASSERT_TRUE(SameResult(Bytes(EncodingToQuotedPrintable2(in.get(), line_length)),
                             reference::QuotedPrintableEncode(cut, line_length)))
          << "line length " << line_length << ", length " << n;
    }
  }
  std::string mixed;
  for (int turn = 0; turn < 6; ++turn) {
    mixed += turn % 2 == 0 ? text.substr(0, 4000 + static_cast<size_t>(turn)) : RandomBytes(rng, 4200);
  }
  for (int32_t line_length : {5, 72}) {
    ExactString in(mixed);
    EXPECT_TRUE(SameResult(Bytes(EncodingToQuotedPrintable2(in.get(), line_length)),
                           reference::QuotedPrintableEncode(mixed, line_length)))
        << "line length " << line_length;
  }
}

}  // namespace
}  // namespace zrv::testing
