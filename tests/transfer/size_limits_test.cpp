// Inputs too long for their result: each codec refuses them before it allocates
// or reads a byte. The strings are stand-ins that claim a length they do not hold,
// which is why these calls are made in-process.
#include <gtest/gtest.h>

#include <cstdint>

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
  EXPECT_EQ(LINELEN, 40);
  EXPECT_EQ(EncodingToQuotedPrintable1(Claiming(INT32_MAX)), nullptr);
  EXPECT_EQ(LINELEN, 72);
  // Digits plus the filler tail: 2 + 2^31 - 2 is one byte too many.
  EXPECT_EQ(Hexstring(Claiming(1), INT32_MAX - 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(Hexstring(Claiming(1), 65536, 32768, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(Hexstring(Claiming(INT32_MAX), 2, 16, nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace zrv::testing
