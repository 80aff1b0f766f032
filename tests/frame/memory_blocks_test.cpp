#include "frame/memory_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "address_sanitizer.h"
#include "page_forms.h"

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

namespace {

constexpr int32_t kLarge = static_cast<int32_t>(kLargeWorkingBytes);

void Fill(char* p, size_t n, int salt) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>(i * 7 + static_cast<size_t>(salt));
}
bool Holds(const char* p, size_t n, int salt) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != static_cast<char>(i * 7 + static_cast<size_t>(salt))) return false;
  }
  return true;
}

class LargeMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseCachedWorkingMemory(); }
  void TearDown() override {
    SetBufferFaultHookForTesting(nullptr);
    ReleaseCachedWorkingMemory();
  }
};

// A block that starts on the heap and grows into a mapping, and then moves with it
// as it grows further, keeps its bytes through every step and past a shrink.
TEST_F(LargeMemoryTest, BlockGrowsFromHeapIntoMappingKeepingContent) {
  ScopedHandle h(NewHandle(1000));
  Fill(*h.get(), 1000, 1);
  for (const int32_t size : {kLarge - 1, kLarge + 1, 3 * kLarge + 5, 17 * kLarge}) {
    SetHandleSize(h.get(), size);
    ASSERT_EQ(GetHandleSize(h.get()), size);
    ASSERT_TRUE(Holds(*h.get(), 1000, 1)) << "after growing to " << size;
  }
  Fill(*h.get(), static_cast<size_t>(17 * kLarge), 2);
  SetHandleSize(h.get(), kLarge / 2);
  SetHandleSize(h.get(), 20 * kLarge);
  ASSERT_EQ(GetHandleSize(h.get()), 20 * kLarge);
  EXPECT_TRUE(Holds(*h.get(), static_cast<size_t>(kLarge / 2), 2));
}

// Growth within the room set aside at creation neither moves the block nor fails,
// and the block still keeps the rules of a plain one.
TEST_F(LargeMemoryTest, ReservedBlockGrowsInPlace) {
  for (const int32_t reserve : {4096, 5 * kLarge}) {
    ScopedHandle h(NewHandleReserving(100, reserve));
    ASSERT_NE(h.get(), nullptr);
    EXPECT_EQ(GetHandleSize(h.get()), 100);
    Fill(*h.get(), 100, 3);
    const char* address = *h.get();
    for (int32_t size = 100; size <= reserve; size += reserve / 7) {
      SetHandleSize(h.get(), size);
      ASSERT_EQ(GetHandleSize(h.get()), size);
      ASSERT_EQ(*h.get(), address) << "moved at " << size;
    }
    EXPECT_TRUE(Holds(*h.get(), 100, 3));
    HLock(h.get());
    SetHandleSize(h.get(), 200);
    EXPECT_NE(GetHandleSize(h.get()), 200) << "a pinned block refuses even within its room";
    HUnlock(h.get());
  }
  ScopedHandle small_reserve(NewHandleReserving(64, 8));
  EXPECT_EQ(GetHandleSize(small_reserve.get()), 64);
  EXPECT_EQ(NewHandleReserving(-1, 100), nullptr);
}

// A zeroed buffer is zero even when its memory is a kept mapping that an earlier
// buffer wrote all over; the cache stays within its bounds and can be emptied.
TEST_F(LargeMemoryTest, KeptMappingsAreReusedAndZeroedWhenAsked) {
  const size_t bytes = 3 * kLargeWorkingBytes + 123;
  const char* first = nullptr;
  {
    UninitializedBuffer<char> dirty(bytes);
    ASSERT_TRUE(dirty);
    first = dirty.get();
    std::memset(dirty.get(), 0xA5, bytes);
  }
  EXPECT_GT(CachedWorkingBytes(), bytes);
  {
    ZeroedBuffer<char> clean(bytes);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean.get(), first) << "the kept mapping is handed out again";
    for (size_t i = 0; i < bytes; i += 4093) ASSERT_EQ(clean.get()[i], 0) << "byte " << i;
    EXPECT_EQ(clean.get()[bytes - 1], 0);
  }
  {
    // Three live at once, each released: at most two are kept.
    UninitializedBuffer<char> a(bytes), b(bytes), c(bytes);
    ASSERT_TRUE(a && b && c);
  }
  EXPECT_LE(CachedWorkingBytes(), 2 * (bytes + kLargeWorkingBytes));
  EXPECT_EQ(HeldWorkingBytes(), CachedWorkingBytes());
  // Beyond the bound on held memory: unmapped the first time a size like its own
  // comes by, kept lazily freed the second, and handed out again to the next buffer
  // of its size, zeroed when asked.
  const size_t huge_bytes = size_t{300} << 20;
  {
    UninitializedBuffer<char> once(huge_bytes);
    ASSERT_TRUE(once);
  }
  EXPECT_LT(CachedWorkingBytes(), huge_bytes) << "a size not seen before is not kept past the bound";
  if (!zrv::testing::FreesLazily(zrv::lowlevel::SystemPages())) {
    // Without lazy freeing nothing is kept past the bound, however often it comes.
    { UninitializedBuffer<char> twice(huge_bytes + 12345); }
    EXPECT_LT(CachedWorkingBytes(), huge_bytes);
    EXPECT_LE(HeldWorkingBytes(), size_t{256} << 20);
    ReleaseCachedWorkingMemory();
    EXPECT_EQ(CachedWorkingBytes(), 0u);
    return;
  }
  const char* huge_at = nullptr;
  {
    UninitializedBuffer<char> huge(huge_bytes + 12345);
    ASSERT_TRUE(huge);
    huge_at = huge.get();
    std::memset(huge.get(), 0x5A, huge_bytes);
  }
  EXPECT_GE(CachedWorkingBytes(), huge_bytes);
  EXPECT_LE(HeldWorkingBytes(), size_t{256} << 20);
  {
    // Far smaller: not served by the large kept mapping.
    UninitializedBuffer<char> small(bytes);
    ASSERT_TRUE(small);
    EXPECT_NE(small.get(), huge_at);
  }
  {
    ZeroedBuffer<char> again(huge_bytes - 12345);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.get(), huge_at) << "the kept mapping serves the next buffer of about its size";
    for (size_t i = 0; i < huge_bytes - 12345; i += 1 << 20) ASSERT_EQ(again.get()[i], 0) << "byte " << i;
  }
  EXPECT_LE(HeldWorkingBytes(), size_t{256} << 20);
  ReleaseCachedWorkingMemory();
  EXPECT_EQ(CachedWorkingBytes(), 0u);
  EXPECT_EQ(HeldWorkingBytes(), 0u);
}

TEST_F(LargeMemoryTest, FaultHookRefusesLargeBuffersToo) {
  SetBufferFaultHookForTesting([](size_t bytes) { return bytes >= kLargeWorkingBytes; });
  EXPECT_FALSE(ZeroedBuffer<char>(kLargeWorkingBytes));
  EXPECT_FALSE(UninitializedBuffer<uint32_t>(kLargeWorkingBytes));
  EXPECT_TRUE(UninitializedBuffer<char>(kLargeWorkingBytes - 1));
  EXPECT_FALSE(ZeroedBuffer<uint64_t>(SIZE_MAX / 4)) << "a size that wraps is refused";
}

#ifdef ZRV_TEST_ASAN
// The room behind a size is memory the caller does not own: in sanitizer builds a
// write there is reported, for heap and mapped memory, blocks and buffers, and for
// a mapping kept after its release.
TEST_F(LargeMemoryTest, WritesPastTheSizeAreCaught) {
  EXPECT_DEATH(
      {
        ScopedHandle h(NewHandleReserving(kLarge, 4 * kLarge));
        (*h.get())[kLarge] = 1;
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        ScopedHandle h(NewHandle(10));
        SetHandleSize(h.get(), 3 * kLarge + 1);
        (*h.get())[3 * kLarge + 1] = 1;
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        UninitializedBuffer<char> b(4 * kLargeWorkingBytes);
        b.get()[4 * kLargeWorkingBytes] = 1;
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        char* stale = nullptr;
        {
          UninitializedBuffer<char> b(kLargeWorkingBytes);
          stale = b.get();
        }
        stale[0] = 1;
      },
      "AddressSanitizer");
}
#endif

}  // namespace
