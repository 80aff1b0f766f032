// The quoted-printable codec's output block when memory runs short: the fault seam
// of the memory blocks is inside the plug-in, out of the host boundary's reach, so
// these tests run the codec in-process.
#include <cstdint>
#include <string>
#include <vector>

#include "memory_faults.h"
#include "transfer/quoted_printable.h"
#include "transfer_reference.h"

namespace zrv::testing {
namespace {

class QuotedPrintableBlockTest : public BlockFaultTest {
 protected:
  void TearDown() override {
    // Back to the default line length for the tests that follow.
    EncodingToQuotedPrintable1(nullptr);
    BlockFaultTest::TearDown();
  }

  static std::optional<std::string> Encode(const std::string& bytes, int32_t line_length) {
    host::StringRef s = host::MakeString(bytes, EncodingNone);
    return Bytes(EncodingToQuotedPrintable2(s.get(), line_length));
  }
  static std::optional<std::string> Decode(const std::string& text) {
    host::StringRef s = host::MakeString(text, EncodingNone);
    return Bytes(DecodingToQuotedPrintable(s.get()));
  }

  // Every call leaves the codec as the next call needs it: a short input after it
  // is encoded from the start of a line, with no blank held back from before.
  void ExpectIdleState() {
    refuse_new = false;
    refuse_resize = false;
    EXPECT_EQ(Encode("a", 4), "a=\r\n");
    EXPECT_EQ(Decode("=41b"), "Ab");
  }
};

TEST_F(QuotedPrintableBlockTest, BlockStartsAt1024BeyondTheInputAndGrowsByDoubling) {
  const std::string escapes(300000, '\xff');
  EXPECT_EQ(Encode(escapes, 72), reference::QuotedPrintableEncode(escapes, 72));
  ASSERT_GE(requests.size(), 2u);
  EXPECT_FALSE(requests[0].resize);
  EXPECT_EQ(requests[0].size, 300000 + 1024);
  // The block is resized a few times, not once per kilobyte: each resize at least
  // doubles it, but for a last one that may stop at the room the block set aside
  // when it was made (growing into that room moves and copies nothing).
  EXPECT_LE(requests.size(), 4u);
  for (size_t i = 1; i < requests.size(); ++i) {
    ASSERT_TRUE(requests[i].resize);
    if (i + 1 < requests.size()) {
      EXPECT_GE(requests[i].size, 2 * int64_t{requests[i - 1].size}) << "resize " << i;
    } else {
      EXPECT_GT(requests[i].size, requests[i - 1].size) << "resize " << i;
    }
  }
  ExpectIdleState();
}

// The codec's capacity still steps as a 1024-byte growth would: a write that does
// not fit makes it the bytes written, plus the write, plus 1024.
TEST_F(QuotedPrintableBlockTest, CapacityFollowsThe1024ByteRule) {
  Handle block = NewHandle(4);
  ASSERT_NE(block, nullptr);
  HLock(block);
  QuotedPrintableOutput out(block, 0, 4, 0);  // gives the block back at the end
  for (int i = 0; i < 3; ++i) out.Put('a');
  out.PutLineBreak();  // 5 bytes: one past the capacity of 4
  EXPECT_EQ(out.capacity(), 5 + 1024);
  EXPECT_GE(GetHandleSize(out.handle()), out.capacity());
  while (out.written() < out.capacity()) out.Put('b');
  out.Put('c');
  EXPECT_EQ(out.capacity(), 5 + 1024 + 1 + 1024);
  EXPECT_EQ(std::string(*out.handle(), 5), "aaa\r\n");
  EXPECT_EQ((*out.handle())[out.written() - 1], 'c');
}

// Where a growth would reach 2^31 - 15 bytes the block is released without asking
// the memory manager; one byte short of that the growth is asked for.
TEST_F(QuotedPrintableBlockTest, GrowthBoundDecidesBeforeTheBlockIsResized) {
  constexpr int32_t kLastAccepted = INT32_MAX - 16 - 1024;  // written + 1 + 1024 = 2^31 - 16
  for (const int32_t written : {kLastAccepted, kLastAccepted + 1}) {
    refuse_resize = true;  // the test never holds 2 GiB: an accepted growth stops here
    Handle block = NewHandle(8);
    ASSERT_NE(block, nullptr);
    HLock(block);
    // As if the block were full after `written` bytes; nothing is written at that
    // position, since the growth is refused one way or the other.
    QuotedPrintableOutput out(block, written, written, 0);
    requests.clear();
    out.Put('x');
    EXPECT_TRUE(out.Lost()) << written;
    if (written == kLastAccepted) {
      ASSERT_FALSE(requests.empty()) << "a growth within the bound is asked for";
      EXPECT_TRUE(requests.front().resize);
      EXPECT_GE(requests.front().size, written + 1 + 1024);
    } else {
      EXPECT_TRUE(requests.empty()) << "a growth at the bound is refused by the rule itself";
    }
  }
}

TEST(QuotedPrintableSizes, InitialBlockWithinTheStringRange) {
  EXPECT_EQ(zrv::QuotedPrintableInitialBlock(0), 1024);
  EXPECT_EQ(zrv::QuotedPrintableInitialBlock(INT32_MAX - 1024), INT32_MAX);
  EXPECT_EQ(zrv::QuotedPrintableInitialBlock(INT32_MAX - 1023), -1);
}

TEST(QuotedPrintableSizes, GrowthRefusedFrom2To31Minus15) {
  constexpr int64_t kBound = (int64_t{1} << 31) - 15;
  EXPECT_EQ(zrv::QuotedPrintableGrowth(1), 1025);
  EXPECT_EQ(zrv::QuotedPrintableGrowth(kBound - 1025), kBound - 1);
  EXPECT_EQ(zrv::QuotedPrintableGrowth(kBound - 1024), -1);
}

TEST(QuotedPrintableSizes, BlockDoublesButNeverPassesTheLargestCapacity) {
  constexpr int64_t kLargest = (int64_t{1} << 31) - 16;
  EXPECT_EQ(zrv::QuotedPrintableBlockSize(4096, 5000), 8192);
  EXPECT_EQ(zrv::QuotedPrintableBlockSize(4096, 9000), 9000);
  EXPECT_EQ(zrv::QuotedPrintableBlockSize(0, 1025), 1025);
  EXPECT_EQ(zrv::QuotedPrintableBlockSize(int64_t{1} << 30, (int64_t{1} << 30) + 1024), kLargest);
  EXPECT_EQ(zrv::QuotedPrintableBlockSize(kLargest - 1, kLargest), kLargest);
}

TEST_F(QuotedPrintableBlockTest, RefusedGrowthGivesNilAndLeavesNothingBehind) {
  refuse_resize = true;
  // Escapes, blanks and a pending blank at the point of failure.
  std::string in;
  for (int i = 0; i < 2000; ++i) in += "\xff\t ";
  EXPECT_EQ(Encode(in, 72), std::nullopt);
  ExpectIdleState();

  // The next call starts clean.
  refuse_resize = false;
  EXPECT_EQ(Encode("abc", 72), "abc=\r\n");
  ExpectIdleState();
}

TEST_F(QuotedPrintableBlockTest, RefusedBlockGivesNil) {
  refuse_new = true;
  EXPECT_EQ(Encode("abc", 40), std::nullopt);
  EXPECT_EQ(QuotedPrintableLineLength(), 40) << "the line length is set before the block is asked for";
  EXPECT_EQ(Decode("=41"), std::nullopt);
  ExpectIdleState();
}

// The decoder never writes more than it reads: its block never grows.
TEST_F(QuotedPrintableBlockTest, DecoderNeverGrowsItsBlock) {
  const std::string text(5000, 'a');
  EXPECT_EQ(Decode(text), text);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].size, 5000 + 1024);
  ExpectIdleState();
}

}  // namespace
}  // namespace zrv::testing
