// The single-byte codecs in-process: the sizes their output blocks take, what
// happens when memory runs short, and the encoder with a table of the caller's own.
// The fault seam of the memory blocks and the table parameter are beyond the host
// boundary's reach.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "memory_faults.h"
#include "single_byte_reference.h"
#include "textformat/single_byte.h"

namespace zrv::testing {
namespace {

std::string UnitBytes(const std::vector<uint16_t>& units) {
  std::string bytes(2 * units.size(), '\0');
  if (!units.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

class SingleByteBlockTest : public BlockFaultTest {
 protected:

  static std::optional<std::string> Decode(const std::string& bytes, const unsigned short* table) {
    host::StringRef s = host::MakeString(bytes, EncodingNone);
    return Bytes(DecodingTo(s.get(), table));
  }
  static std::optional<std::string> Encode(const std::vector<uint16_t>& units, const unsigned short* table) {
    host::StringRef s = host::MakeString(UnitBytes(units), EncodingUTF16);
    return Bytes(EncodingTo(s.get(), table));
  }
};

// The decoder's block starts 1024 bytes above the input length and, when a unit no
// longer fits, grows to what is written plus 1025 bytes.
TEST_F(SingleByteBlockTest, DecoderBlockGrowsInFixedSteps) {
  const std::string bytes(3000, 'x');
  std::vector<BlockRequest> want = {{false, 3000 + 1024}};
  for (int32_t capacity = 3000 + 1024, written = 0; written < 6000; written += 2) {
    if (written + 2 > capacity) {
      capacity = written + 1025;
      want.push_back({true, capacity});
    }
  }
  EXPECT_EQ(Decode(bytes, escapecharsISO8859), bytes);
  EXPECT_EQ(requests, want);
}

TEST_F(SingleByteBlockTest, DecoderGivesNilWhenTheBlockCannotBeHad) {
  refuse_new = true;
  EXPECT_EQ(Decode("abc", escapecharsCP1252), std::nullopt);
  refuse_new = false;
  refuse_resize = true;
  EXPECT_EQ(Decode("abc", escapecharsCP1252), "abc") << "1027 bytes hold 3 units without growing";
  EXPECT_EQ(Decode(std::string(2000, 'a'), escapecharsCP1252), std::nullopt);
}

// The encoder's block is the UTF-16 length, twice the longest output: it never grows.
TEST_F(SingleByteBlockTest, EncoderBlockNeverGrows) {
  const std::vector<uint16_t> units(5000, 'a');
  EXPECT_EQ(Encode(units, escapecharsCP1252), std::string(5000, 'a'));
  EXPECT_EQ(requests, (std::vector<BlockRequest>{{false, 10000}}));
  refuse_new = true;
  EXPECT_EQ(Encode(units, escapecharsCP1252), std::nullopt);
}

// A table of the caller's own, with units spread over many high bytes and shared by
// several bytes: the encoder builds an index for it that must agree with the walk
// on every unit of the Basic Multilingual Plane outside the surrogates.
TEST_F(SingleByteBlockTest, EncoderWithAnyTableAgreesWithTheWalk) {
  reference::ByteTable table{};
  for (size_t b = 0; b < 256; ++b) {
    uint32_t u = (b * 0x9E37u) & 0xFFFF;
    if (u >= 0xD800 && u <= 0xDFFF) u -= 0x1000;
    table[b] = static_cast<uint16_t>(b % 3 == 0 ? table[b / 2] : u);  // every third repeats a smaller byte's unit
  }
  std::vector<uint16_t> units;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if (u < 0xD800 || u > 0xDFFF) units.push_back(static_cast<uint16_t>(u));
  }
  const std::string want = reference::Encode(table, units);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Encode(units, table.data()), want);
}

}  // namespace
}  // namespace zrv::testing
