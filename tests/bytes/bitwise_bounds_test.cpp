// What the host boundary cannot show of the bitwise operations: host strings always
// carry a zero byte after their content, so a read one byte too far goes unseen
// there. These inputs are stand-ins whose content ends exactly where their heap
// block does, so AddressSanitizer stops a read past either input; the calls are
// made in-process for that reason, as are the stand-ins that claim a length.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bitwise_reference.h"
#include "bytes/bitwise.h"
#include "common/streaming.h"
#include "exact_string.h"
#include "in_process.h"

namespace zrv::testing {
namespace {

using reference::BitwiseOp;

class BitwiseBoundsTest : public InProcessTest {};

using Function = REALstringStruct* (*)(REALstringStruct*, REALstringStruct*);
struct Operation {
  BitwiseOp op;
  Function function;
};
constexpr Operation operations[] = {{BitwiseOp::kAnd, StringAND},
                                    {BitwiseOp::kOr, StringOR},
                                    {BitwiseOp::kXor, StringXOR},
                                    {BitwiseOp::kXor2, StringXOR2}};

std::string RandomBytes(std::mt19937& rng, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

TEST_F(BitwiseBoundsTest, ReadsNothingPastEitherInput) {
  std::mt19937 rng(20240817);
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 130u}) {
    for (size_t m : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 16u, 17u, 64u, 65u, 129u, 131u}) {
      const std::string data = RandomBytes(rng, n);
      const std::string key = RandomBytes(rng, m);
      ExactString a(data);
      ExactString b(key);
      for (const auto& o : operations) {
        const std::optional<std::string> got = Bytes(o.function(a.get(), b.get()));
        EXPECT_EQ(got, reference::Bitwise(o.op, data, key)) << "data " << n << ", key " << m;
      }
    }
  }
}

// From kStreamingResultBytes on the whole 64-byte blocks are streamed, and the
// bytes before a run's first cache-line boundary and after its last block are not:
// keys that put runs on every alignment (4099 bytes, read in place), runs of a
// repeated period (3 bytes) and one run (a key as long as the data), with and
// without a tail, against the model and with inputs that end where their blocks do.
TEST_F(BitwiseBoundsTest, StreamedResultsMatchTheByteWiseRule) {
  std::mt19937 rng(20240818);
  const size_t streamed = kStreamingResultBytes;
  for (const size_t n : {streamed, streamed + 71}) {
    const std::string data = RandomBytes(rng, n);
    ExactString a(data);
    for (const size_t m : {size_t{3}, size_t{4099}, n + 1}) {
      const std::string key = RandomBytes(rng, m);
      ExactString b(key);
      for (const auto& o : operations) {
        const std::optional<std::string> got = Bytes(o.function(a.get(), b.get()));
        EXPECT_TRUE(got == reference::Bitwise(o.op, data, key)) << "data " << n << ", key " << m;
      }
    }
  }
}

TEST_F(BitwiseBoundsTest, ScratchSizeLimit) {
  EXPECT_EQ(BitwiseScratchSize(0), 5);
  EXPECT_EQ(BitwiseScratchSize(1), 6);
  EXPECT_EQ(BitwiseScratchSize(INT32_MAX - 5), INT32_MAX);
  EXPECT_EQ(BitwiseScratchSize(INT32_MAX - 4), 0);
  EXPECT_EQ(BitwiseScratchSize(INT32_MAX), 0);
  EXPECT_EQ(BitwiseScratchSize(-1), 0);
}

// Data too long for the working buffer is refused before a byte of it is read:
// the stand-in claims a length its block does not hold.
TEST_F(BitwiseBoundsTest, DataTooLongIsNil) {
  char block[4] = {};
  REALstringStruct claiming{1, block, EncodingNone, INT32_MAX - 4};
  ExactString key("k");
  for (auto* function : {StringAND, StringOR, StringXOR, StringXOR2}) {
    EXPECT_EQ(function(&claiming, key.get()), nullptr);
  }
}

}  // namespace
}  // namespace zrv::testing
