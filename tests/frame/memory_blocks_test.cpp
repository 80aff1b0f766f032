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
