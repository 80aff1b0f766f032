// The codecs when a working buffer cannot be had: the fault seam of the working
// buffers is inside the plug-in, so these calls are made in-process. Each refusal
// must give nil and leave nothing behind, never a result built from a buffer that
// was not there.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "memory_faults.h"
#include "transfer/hex.h"
#include "transfer/url.h"

namespace zrv::testing {
namespace {

using WorkingMemoryTest = BufferFaultTest;

// The dump takes two buffers, the digit stream and the text; either one refused
// makes the dump nil.
TEST_F(WorkingMemoryTest, HexDumpWithoutStreamOrText) {
  host::StringRef input = host::MakeString("ABC", EncodingNone);
  host::StringRef end = host::MakeString("|", EncodingNone);
  auto dump = [&] { return Bytes(Hexstring(input.get(), 2, 2, nullptr, end.get(), nullptr, nullptr)); };
  Refuse(0);
  EXPECT_EQ(dump(), "4142|4300|");
  EXPECT_EQ(allocations, 2);
  for (int which : {1, 2}) {
    Refuse(which);
    EXPECT_EQ(dump(), std::nullopt) << "allocation " << which << " refused";
  }
}

TEST_F(WorkingMemoryTest, CodecsWithoutTheirBuffer) {
  host::StringRef s = host::MakeString("a b", EncodingNone);
  Refuse(1);
  EXPECT_EQ(Bytes(EncodingToHex(s.get())), std::nullopt);
  Refuse(1);
  EXPECT_EQ(Bytes(DecodingToHex(s.get())), std::nullopt);
  Refuse(1);
  EXPECT_EQ(Bytes(EncodingToURL2(s.get(), 1)), std::nullopt);
  Refuse(1);
  EXPECT_EQ(Bytes(DecodingToURL2(s.get(), 1)), std::nullopt);
  Refuse(0);
  EXPECT_EQ(Bytes(EncodingToURL2(s.get(), 1)), "a+b");
}

}  // namespace
}  // namespace zrv::testing
