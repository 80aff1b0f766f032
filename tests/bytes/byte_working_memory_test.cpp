// The byte-string utilities when their working buffer cannot be had: the fault seam
// of the working buffers is inside the plug-in, so these calls are made in-process.
// Each refusal must give nil and leave nothing behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "bytes/byte_utilities.h"
#include "memory_faults.h"

namespace zrv::testing {
namespace {

using ByteWorkingMemoryTest = BufferFaultTest;

// Each string result takes exactly one buffer; without it the result is nil.
TEST_F(ByteWorkingMemoryTest, StringResultsWithoutTheirBuffer) {
  host::StringRef s = host::MakeString("a\tb", EncodingNone);
  host::StringRef t = host::MakeString("cd", EncodingNone);

  Refuse(0);
  EXPECT_EQ(Bytes(ReplaceNonPrintableCharactersZRV(s.get(), 46)), "a.b");
  EXPECT_EQ(Bytes(ConcatBinaryStringsZRV3(s.get(), nullptr, t.get())), "a\tbcd");
  EXPECT_EQ(Bytes(RandomBytesStringZRV(4, 1)).value_or("").size(), 4u);
  EXPECT_EQ(allocations, 3);

  Refuse(1);
  EXPECT_EQ(Bytes(ReplaceNonPrintableCharactersZRV(s.get(), 46)), std::nullopt);
  for (auto concat : {+[](REALstringStruct* a, REALstringStruct* b) { return ConcatBinaryStringsZRV2(a, b); },
                      +[](REALstringStruct* a, REALstringStruct* b) {
                        return ConcatBinaryStringsZRV6(a, b, nullptr, nullptr, nullptr, nullptr);
                      }}) {
    Refuse(1);
    EXPECT_EQ(Bytes(concat(s.get(), t.get())), std::nullopt);
  }
  Refuse(1);
  EXPECT_EQ(Bytes(RandomBytesStringZRV(4, 0)), std::nullopt);
}

// The count, the comparisons and the ASCII tests take no buffer of their own.
TEST_F(ByteWorkingMemoryTest, ScansTakeNoBuffer) {
  host::StringRef s = host::MakeString("abab", EncodingNone);
  host::StringRef find = host::MakeString("ab", EncodingNone);
  Refuse(0);
  EXPECT_EQ(CountOccurancesZRV(s.get(), find.get()), 2);
  EXPECT_EQ(StrCompBytesZRV(s.get(), find.get()), 1);
  EXPECT_TRUE(IsASCIIString2(s.get(), 1));
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace zrv::testing
