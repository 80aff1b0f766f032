// Concatenations too long for a host string: refused before any byte is read or
// memory is taken. The strings are stand-ins that claim a length they do not hold,
// which is why these calls are made in-process.
#include <gtest/gtest.h>

#include <cstdint>

#include "bytes/byte_utilities.h"
#include "in_process.h"

namespace zrv::testing {
namespace {

// The result and its 10 bytes of slack must fit in the signed 32-bit range.
static_assert(ConcatenationFits(0));
static_assert(ConcatenationFits(INT32_MAX - 10));
static_assert(!ConcatenationFits(INT32_MAX - 9));
static_assert(!ConcatenationFits(int64_t{6} * INT32_MAX));

class ConcatSizeLimitTest : public InProcessTest {
 protected:
  // A string whose length field says `length`; its content is never read.
  REALstringStruct* Claiming(int i, int32_t length) {
    fakes_[i] = REALstringStruct{1, buffer_, EncodingNone, length};
    return &fakes_[i];
  }

 private:
  char buffer_[4] = {};
  REALstringStruct fakes_[6] = {};
};

TEST_F(ConcatSizeLimitTest, RefusedBeforeAnyByteIsRead) {
  // One byte past the limit, in one piece and spread over several.
  EXPECT_EQ(ConcatBinaryStringsZRV2(Claiming(0, INT32_MAX - 9), nullptr), nullptr);
  EXPECT_EQ(ConcatBinaryStringsZRV3(Claiming(0, INT32_MAX - 10), nullptr, Claiming(1, 1)), nullptr);
  // A sum that wraps in 32 bits must not look small.
  EXPECT_EQ(ConcatBinaryStringsZRV2(Claiming(0, INT32_MAX), Claiming(1, INT32_MAX)), nullptr);
  EXPECT_EQ(ConcatBinaryStringsZRV6(Claiming(0, INT32_MAX), Claiming(1, INT32_MAX), Claiming(2, INT32_MAX),
                                    Claiming(3, INT32_MAX), Claiming(4, INT32_MAX), Claiming(5, 4)),
            nullptr);
  EXPECT_EQ(ConcatBinaryStringsZRV5(Claiming(0, INT32_MAX / 2), Claiming(1, INT32_MAX / 2), Claiming(2, 3),
                                    nullptr, nullptr),
            nullptr);
  EXPECT_EQ(ConcatBinaryStringsZRV4(Claiming(0, 1 << 30), Claiming(1, 1 << 30), nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace zrv::testing
