#include "frame/memory_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class MemoryBlockTest : public ::testing::Test {
 protected:
  void TearDown() override { SetHandleFaultHookForTesting(nullptr); }
};

TEST_F(MemoryBlockTest, SizesAndNil) {
  EXPECT_EQ(NewHandle(-1), nullptr);
  Handle empty = NewHandle(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetHandleSize(empty), 0);
  EXPECT_EQ(GetHandleSize(nullptr), 0);
  DisposeHandle(empty);
  DisposeHandle(nullptr);
}

TEST_F(MemoryBlockTest, ResizeKeepsLeadingBytes) {
  ScopedHandle h(NewHandle(4));
  std::memcpy(*h.get(), "abcd", 4);
  SetHandleSize(h.get(), 1 << 20);
  ASSERT_EQ(GetHandleSize(h.get()), 1 << 20);
  EXPECT_EQ(std::memcmp(*h.get(), "abcd", 4), 0);
  SetHandleSize(h.get(), 2);
  EXPECT_EQ(GetHandleSize(h.get()), 2);
  EXPECT_EQ(std::memcmp(*h.get(), "ab", 2), 0);
}

// The codecs grow their blocks about 1 KiB at a time; each step reports exactly the
// size asked for and keeps every byte written so far.
TEST_F(MemoryBlockTest, ManySmallGrowthsKeepContent) {
  ScopedHandle h(NewHandle(1024));
  int32_t size = 1024;
  for (int32_t i = 0; i < size; ++i) (*h.get())[i] = static_cast<char>(i * 31);
  for (int step = 0; step < 200; ++step) {
    const int32_t old_size = size;
    size += 1025;
    SetHandleSize(h.get(), size);
    ASSERT_EQ(GetHandleSize(h.get()), size);
    for (int32_t i = old_size; i < size; ++i) (*h.get())[i] = static_cast<char>(i * 31);
  }
  for (int32_t i = 0; i < size; ++i) {
    ASSERT_EQ((*h.get())[i], static_cast<char>(i * 31)) << "byte " << i;
  }
  SetHandleSize(h.get(), 10);
  EXPECT_EQ(GetHandleSize(h.get()), 10);
  SetHandleSize(h.get(), 5000);
  EXPECT_EQ(GetHandleSize(h.get()), 5000);
  EXPECT_EQ((*h.get())[9], static_cast<char>(9 * 31));
}

TEST_F(MemoryBlockTest, RefusedResizeKeepsOldSize) {
  ScopedHandle h(NewHandle(8));
  SetHandleSize(h.get(), -5);
  EXPECT_EQ(GetHandleSize(h.get()), 8);

  HLock(h.get());
  SetHandleSize(h.get(), 64);  // a pinned block stays where it is
  EXPECT_EQ(GetHandleSize(h.get()), 8);
  HUnlock(h.get());
  SetHandleSize(h.get(), 64);
  EXPECT_EQ(GetHandleSize(h.get()), 64);

  SetHandleFaultHookForTesting([](bool resize, int32_t) { return resize; });
  SetHandleSize(h.get(), 128);
  EXPECT_EQ(GetHandleSize(h.get()), 64);
  ScopedHandle fresh(NewHandle(4));
  EXPECT_NE(fresh.get(), nullptr) << "only resizes fail";
}

}  // namespace
