// The quoted-printable codec's output block when memory runs short: the fault seam
// of the memory blocks is inside the plug-in, out of the host boundary's reach, so
// these tests run the codec in-process.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/memory_blocks.h"
#include "in_process.h"
#include "transfer/quoted_printable.h"
#include "transfer_reference.h"

namespace zrv::testing {
namespace {

// What the fault hook saw: every allocation and resize the codec asked for.
struct BlockRequest {
  bool resize;
  int32_t size;
};
std::vector<BlockRequest> requests;
bool refuse_new = false;
bool refuse_resize = false;

bool RecordAndMaybeRefuse(bool resize, int32_t size) {
  requests.push_back({resize, size});
  return resize ? refuse_resize : refuse_new;
}

class QuotedPrintableBlockTest : public InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    requests.clear();
    refuse_new = refuse_resize = false;
    SetHandleFaultHookForTesting(&RecordAndMaybeRefuse);
  }
  void TearDown() override {
    SetHandleFaultHookForTesting(nullptr);
    LINELEN = 72;
    InProcessTest::TearDown();
  }

  static std::optional<std::string> Encode(const std::string& bytes, int32_t line_length) {
    host::StringRef s = host::MakeString(bytes, EncodingNone);
    return Bytes(EncodingToQuotedPrintable2(s.get(), line_length));
  }
  static std::optional<std::string> Decode(const std::string& text) {
    host::StringRef s = host::MakeString(text, EncodingNone);
    return Bytes(DecodingToQuotedPrintable(s.get()));
  }

  // Every call leaves the codec as the next call needs it.
  static void ExpectIdleState() {
    EXPECT_EQ(fo.handle, nullptr);
    EXPECT_EQ(current_line_length, 0);
    EXPECT_EQ(pending_white_space, 0u);
  }
};

TEST_F(QuotedPrintableBlockTest, BlockStartsAndGrowsBy1024BeyondTheNeed) {
  const std::string escapes(3000, '\xff');
  EXPECT_EQ(Encode(escapes, 72), reference::QuotedPrintableEncode(escapes, 72));
  ASSERT_GE(requests.size(), 2u);
  EXPECT_FALSE(requests[0].resize);
  EXPECT_EQ(requests[0].size, 3000 + 1024);
  // A write of one byte (or of the two of a line break) that does not fit asks for
  // what is written, plus the write, plus 1024.
  int32_t previous = requests[0].size;
  for (size_t i = 1; i < requests.size(); ++i) {
    ASSERT_TRUE(requests[i].resize);
    const int32_t step = requests[i].size - previous;
    EXPECT_TRUE(step == 1025 || step == 1026) << "growth " << i << " by " << step;
    previous = requests[i].size;
  }
  ExpectIdleState();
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
  EXPECT_EQ(LINELEN, 40) << "the line length is set before the block is asked for";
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
