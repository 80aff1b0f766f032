// Inputs too long for their result: each codec refuses them before it allocates
// or reads a byte. The strings are stand-ins that claim a length they do not hold,
// which is why these calls are made in-process.
#include <gtest/gtest.h>

#include <cstdint>

#include "frame/host_interface.h"
#include "in_process.h"
#include "transfer/hex.h"
#include "transfer/quoted_printable.h"
#include "transfer/url.h"

namespace zrv::testing {
namespace {

class SizeLimitTest : public InProcessTest {
 protected:
  // A string whose length field says `length`; its content is never read.
  REALstringStruct* Claiming(int32_t length) {
    fake_ = REALstringStruct{1, buffer_, EncodingNone, length};
    return &fake_;
  }

 private:
  char buffer_[4] = {};
  REALstringStruct fake_{};
};

TEST_F(SizeLimitTest, RefusedBeforeAnyByteIsRead) {
  EXPECT_EQ(EncodingToHex(Claiming(int32_t{1} << 30)), nullptr);  // 2^31 digits
  EXPECT_EQ(EncodingToURL2(Claiming((INT32_MAX - 10) / 3 + 1), 0), nullptr);
  EXPECT_EQ(DecodingToQuotedPrintable(Claiming(INT32_MAX - 1023)), nullptr);
  EXPECT_EQ(EncodingToQuotedPrintable2(Claiming(INT32_MAX - 1023), 40), nullptr);
  // The line length is set before the input is looked at.
  EXPECT_EQ(QuotedPrintableLineLength(), 40);
  EXPECT_EQ(EncodingToQuotedPrintable1(Claiming(INT32_MAX)), nullptr);
  EXPECT_EQ(QuotedPrintableLineLength(), 72);
  // Digits plus the filler tail: 2 + 2^31 - 2 is one byte too many.
  EXPECT_EQ(Hexstring(Claiming(1), INT32_MAX - 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(Hexstring(Claiming(1), 65536, 32768, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(Hexstring(Claiming(INT32_MAX), 2, 16, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// A string whose record has no buffer reads as no bytes, whatever length it
// claims: no codec may look behind a nil buffer.
TEST_F(SizeLimitTest, StringWithoutBufferReadsAsNoBytes) {
  REALstringStruct bufferless{1, nullptr, EncodingNone, 5};
  const StoredBytes read = ReadStoredBytes(&bufferless);
  EXPECT_EQ(read.data, nullptr);
  EXPECT_EQ(read.length, 0);
  EXPECT_EQ(EncodingToHex(&bufferless), nullptr);
  EXPECT_EQ(DecodingToHex(&bufferless), nullptr);
  EXPECT_EQ(EncodingToURL1(&bufferless), nullptr);
  EXPECT_EQ(DecodingToURL1(&bufferless), nullptr);
  EXPECT_EQ(EncodingToQuotedPrintable1(&bufferless), nullptr);
  EXPECT_EQ(DecodingToQuotedPrintable(&bufferless), nullptr);
  EXPECT_EQ(Hexstring(&bufferless, 2, 2, &bufferless, &bufferless, &bufferless, &bufferless), nullptr);
}

// Each bound on both sides: the last size accepted and the first one refused.
TEST(SizeArithmetic, HexText) {
  EXPECT_EQ(zrv::HexTextLength(1), 2);
  EXPECT_EQ(zrv::HexTextLength(INT32_MAX / 2), INT32_MAX - 1);
  EXPECT_EQ(zrv::HexTextLength(INT32_MAX / 2 + 1), -1);
}

TEST(SizeArithmetic, UrlEncodingBuffer) {
  EXPECT_EQ(zrv::UrlEncodingBufferBytes(0), 10);
  EXPECT_EQ(zrv::UrlEncodingBufferBytes((INT32_MAX - 10) / 3), (INT32_MAX - 10) / 3 * 3 + 10);
  EXPECT_EQ(zrv::UrlEncodingBufferBytes((INT32_MAX - 10) / 3 + 1), -1);
}

struct DumpCase {
  const char* what;
  int32_t input, hexlen, linelen, fill, start, end, spacer;
  int64_t text;  // the dump's length; -1 for nil
};

TEST(SizeArithmetic, HexDump) {
  constexpr int32_t kMax = INT32_MAX;
  const DumpCase cases[] = {
      {"one line of one group", 3, 2, 2, 1, 0, 2, 1, 2 * (4 + 1 + 2)},
      {"\"A\" in one group of 2^31 - 3 digits after \"ab\": exactly 2^31 - 1 bytes", 1, kMax - 2, 1, 1, 2, 0, 0, kMax},
      {"the same with one more byte of line start", 1, kMax - 2, 1, 1, 3, 0, 0, -1},
      {"the same with one byte of line end instead", 1, kMax - 2, 1, 1, 2, 1, 0, -1},
      {"digits and filler tail of exactly 2^31 - 1", 1, kMax - 2, 1, 1, 0, 0, 0, kMax - 2},
      {"digits and filler tail one past it", 1, kMax - 1, 1, 1, 0, 0, 0, -1},
      {"a longer filler counts once per digit position", 1, (kMax - 2) / 2, 1, 2, 0, 0, 0, (kMax - 2) / 2},
      {"a longer filler one position past it", 1, (kMax - 2) / 2 + 1, 1, 2, 0, 0, 0, -1},
      {"spacers between groups", 2, 1, 4, 1, 0, 0, 3, 4 + 3 * 3},
      {"no input", 0, 2, 2, 1, 0, 0, 0, -1},
      {"no group length", 1, 0, 2, 1, 0, 0, 0, -1},
      {"negative line length", 1, 2, -1, 1, 0, 0, 0, -1},
  };
  for (const DumpCase& c : cases) {
    zrv::HexDumpSizes sizes{};
    const bool ok = zrv::HexDumpSizesFor(c.input, c.hexlen, c.linelen, c.fill, c.start, c.end, c.spacer, &sizes);
    EXPECT_EQ(ok ? sizes.textLength : -1, c.text) << c.what;
  }
  // Lines of 7 bytes (2 digits, 5 of line end): the most lines that fit.
  zrv::HexDumpSizes sizes{};
  EXPECT_TRUE(zrv::HexDumpSizesFor(kMax / 7, 1, 2, 1, 0, 5, 0, &sizes));
  EXPECT_EQ(sizes.lineCount, kMax / 7);
  EXPECT_EQ(sizes.textLength, int64_t{kMax / 7} * 7);
  EXPECT_FALSE(zrv::HexDumpSizesFor(kMax / 7 + 1, 1, 2, 1, 0, 5, 0, &sizes));
}

TEST(SizeArithmetic, HexDumpStreamStopsAtTheLastLine) {
  zrv::HexDumpSizes sizes{};
  ASSERT_TRUE(zrv::HexDumpSizesFor(5, 3, 2, 1, 1, 1, 1, &sizes));
  EXPECT_EQ(sizes.lineCount, 2);       // 10 digits in lines of 6
  EXPECT_EQ(sizes.streamLength, 12);   // two digits of filler complete the last line
  EXPECT_EQ(sizes.textLength, 2 * 9);  // start, 3 digits, spacer, 3 digits, end
}

}  // namespace
}  // namespace zrv::testing
