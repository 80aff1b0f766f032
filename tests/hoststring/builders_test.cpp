#include "hoststring/builders.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/memory_blocks.h"
#include "in_process.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

class BuilderTest : public InProcessTest {
 protected:
  void TearDown() override {
    SetHandleFaultHookForTesting(nullptr);
    InProcessTest::TearDown();
  }
};

TEST_F(BuilderTest, NegativeInitialSizeGivesNoBlock) {
  UnicodeStringHandle u;
  EXPECT_FALSE(Init(u, -1));
  Add(u, static_cast<unsigned short>('a'));
  Add(u, "amp");
  EXPECT_EQ(u.used, 0);
  EXPECT_EQ(Finish(u), nullptr);

  AsciiStringHandle a;
  EXPECT_FALSE(InitUTF8(a, -1));
  AddString(a, "abc");
  EXPECT_EQ(Finish(a), nullptr);
}

TEST_F(BuilderTest, FailedAllocationGivesNoBlock) {
  SetHandleFaultHookForTesting([](bool, int32_t) { return true; });
  UnicodeStringHandle u;
  EXPECT_FALSE(Init(u, 16));
  EXPECT_EQ(u.block, nullptr);
  EXPECT_EQ(u.capacity, 0);
}

TEST_F(BuilderTest, EmptyBuilderFinishesAsNilAndOnlyOnce) {
  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 0));
  EXPECT_EQ(Finish(u), nullptr);
  EXPECT_EQ(u.block, nullptr);
  EXPECT_EQ(Finish(u), nullptr);
}

TEST_F(BuilderTest, GrowsByNeededSizePlusSlack) {
  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 0));
  Add(u, static_cast<unsigned short>('a'));
  EXPECT_EQ(u.capacity, 4106);
  EXPECT_EQ(GetHandleSize(u.block), 4106);

  AsciiStringHandle a;
  ASSERT_TRUE(InitUTF8(a, 0));
  AddBinary(a, "xyz", 3);
  EXPECT_EQ(a.capacity, 3 + 4100);
  EXPECT_EQ(Bytes(Finish(a)), "xyz");
  EXPECT_EQ(Bytes(Finish(u)), "a");
}

TEST_F(BuilderTest, EntityNameBecomesCharacterReference) {
  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 64));
  Add(u, static_cast<unsigned short>(0x00E9));
  Add(u, "amp");
  EXPECT_EQ(u.used, 6);
  EXPECT_EQ(Bytes(Finish(u)), "\xC3\xA9&amp;");
}

TEST_F(BuilderTest, ContentSurvivesManyGrowths) {
  UnicodeStringHandle u;
  AsciiStringHandle a;
  ASSERT_TRUE(Init(u, 2));
  ASSERT_TRUE(InitUTF8(a, 1));
  std::string want;
  for (int i = 0; i < 20000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    Add(u, static_cast<unsigned short>(c));
    Add(a, c);
    want += c;
  }
  AddString(a, "!");
  AddString(a, "");
  AddString(a, nullptr);
  EXPECT_EQ(Bytes(Finish(u)), want);
  uint32_t encoding = 0;
  EXPECT_EQ(Bytes(Finish(a), &encoding), want + "!");
  EXPECT_EQ(encoding, uint32_t{EncodingUTF8});
}

// A run of units grows the block once, to the room the whole run needs plus the
// slack, reads its units at any alignment, and fails as a single addition would.
TEST_F(BuilderTest, RunOfUnitsAddsInOneStep) {
  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 0));
  const char bytes[] = "\x00" "a\x00" "b\x00" "\xE9\x00";  // from byte 1: 'a', 'b', U+00E9
  AddUnits(u, bytes + 1, 3);
  EXPECT_EQ(u.used, 3);
  EXPECT_EQ(u.capacity, 2 * 3 + 8 + 4096);
  AddUnits(u, bytes + 1, 0);
  AddUnits(u, bytes + 1, -2);
  EXPECT_EQ(u.used, 3);
  EXPECT_EQ(Bytes(Finish(u)), "ab\xC3\xA9");

  ASSERT_TRUE(Init(u, 10));  // room for one unit, not four
  Add(u, static_cast<unsigned short>('a'));
  SetHandleFaultHookForTesting([](bool resize, int32_t) { return resize; });
  AddUnits(u, bytes + 1, 3);
  EXPECT_EQ(u.block, nullptr);
  EXPECT_EQ(Finish(u), nullptr);
}

TEST_F(BuilderTest, NonPositiveCountAddsNothing) {
  AsciiStringHandle a;
  ASSERT_TRUE(InitUTF8(a, 8));
  AddBinary(a, "abc", 0);
  AddBinary(a, "abc", -3);
  EXPECT_EQ(a.used, 0);
  EXPECT_EQ(a.capacity, 8);
  EXPECT_EQ(Finish(a), nullptr);
}

TEST_F(BuilderTest, GrowthBeyondBoundDropsEverything) {
  AsciiStringHandle a;
  ASSERT_TRUE(InitUTF8(a, 8));
  AddString(a, "kept until the growth fails");
  // used + n + 4100 would be exactly 0x7FFFFFF1; no byte of the source is read.
  const int n = 0x7FFFFFF1 - 4100 - a.used;
  AddBinary(a, "x", n);
  EXPECT_EQ(a.block, nullptr);
  EXPECT_EQ(a.used, 0);
  EXPECT_EQ(a.capacity, 0);
  AddString(a, "ignored");
  EXPECT_EQ(Finish(a), nullptr);

  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 4));
  u.used = (0x7FFFFFF1 - 4106) / 2 + 1;  // as if that much had been written
  u.capacity = 0;                         // and the block were full
  Add(u, static_cast<unsigned short>('a'));
  EXPECT_EQ(u.block, nullptr);
  EXPECT_EQ(Finish(u), nullptr);
}

TEST_F(BuilderTest, RefusedResizeDropsEverything) {
  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 10));
  Add(u, static_cast<unsigned short>('a'));
  SetHandleFaultHookForTesting([](bool resize, int32_t) { return resize; });
  for (int i = 0; i < 10; ++i) Add(u, static_cast<unsigned short>('b'));
  EXPECT_EQ(u.block, nullptr);
  EXPECT_EQ(u.used, 0);
  EXPECT_EQ(Finish(u), nullptr);
}

// One addition of the table below, and the bytes it needs in the block before it
// writes, as a function of the units or bytes used so far.
struct Addition {
  const char* what;
  void (*add)(UnicodeStringHandle&, AsciiStringHandle&);
  bool unicode;
  int64_t (*need)(int64_t used);
  const char* result;  // what the addition contributes to the finished string
};

const Addition kAdditions[] = {
    {"a UTF-16 unit", [](UnicodeStringHandle& u, AsciiStringHandle&) { Add(u, static_cast<unsigned short>(0xE9)); },
     true, [](int64_t used) { return 2 * used + 10; }, "\xC3\xA9"},
    {"the name amp", [](UnicodeStringHandle& u, AsciiStringHandle&) { Add(u, "amp"); }, true,
     [](int64_t used) { return 2 * (used + 3) + 8; }, "&amp;"},
    {"the name a", [](UnicodeStringHandle& u, AsciiStringHandle&) { Add(u, "a"); }, true,
     [](int64_t used) { return 2 * (used + 1) + 8; }, "&a;"},
    {"three bytes", [](UnicodeStringHandle&, AsciiStringHandle& a) { AddBinary(a, "xyz", 3); }, false,
     [](int64_t used) { return used + 3 + 4; }, "xyz"},
    {"one byte", [](UnicodeStringHandle&, AsciiStringHandle& a) { Add(a, 'q'); }, false,
     [](int64_t used) { return used + 1 + 4; }, "q"},
    {"a text of five", [](UnicodeStringHandle&, AsciiStringHandle& a) { AddString(a, "hello"); }, false,
     [](int64_t used) { return used + 5 + 4; }, "hello"},
};

// Blocks of every small initial size, so that each addition meets a block that is
// just large enough, a few bytes short and a few bytes over: the block grows to the
// need plus 4096 exactly when it holds less than the need, and what is written never
// passes the block (the sanitizer build sees a write past a block of exactly the
// initial size).
TEST_F(BuilderTest, ReserveCoversEveryAdditionAtEveryInitialSize) {
  for (int initial = 0; initial <= 16; ++initial) {
    for (const Addition& first : kAdditions) {
      for (const Addition& second : kAdditions) {
        if (first.unicode != second.unicode) continue;
        SCOPED_TRACE(::testing::Message() << "initial " << initial << ", " << first.what << ", then " << second.what);
        UnicodeStringHandle u{};
        AsciiStringHandle a{};
        ASSERT_TRUE(Init(u, initial));
        ASSERT_TRUE(InitUTF8(a, initial));
        int64_t capacity = initial;
        for (const Addition* step : {&first, &second}) {
          const int64_t used = step->unicode ? u.used : a.used;
          const int64_t need = step->need(used);
          if (capacity < need) capacity = need + 4096;
          step->add(u, a);
          const Handle block = step->unicode ? u.block : a.block;
          const int64_t written = step->unicode ? 2 * int64_t{u.used} : a.used;
          ASSERT_NE(block, nullptr);
          EXPECT_EQ(step->unicode ? u.capacity : a.capacity, capacity);
          EXPECT_GE(GetHandleSize(block), written);
        }
        const std::string want = std::string(first.result) + second.result;
        EXPECT_EQ(Bytes(first.unicode ? Finish(u) : Finish(a)), want);
        Finish(u);
        Finish(a);
      }
    }
  }
}

TEST(BuilderSizes, EachBoundOnBothSides) {
  EXPECT_EQ(zrv::UnitAdditionNeed(0), 10);
  EXPECT_EQ(zrv::UnitAdditionNeed(INT32_MAX), 2 * int64_t{INT32_MAX} + 10);
  EXPECT_EQ(zrv::NameAdditionNeed(2, 3), 18);
  EXPECT_EQ(zrv::BinaryAdditionNeed(2, 3), 9);
  EXPECT_EQ(zrv::BuilderGrowth(10), 4106);
  EXPECT_EQ(zrv::BuilderGrowth(0x7FFFFFF0 - 4096), 0x7FFFFFF0);
  EXPECT_EQ(zrv::BuilderGrowth(0x7FFFFFF1 - 4096), -1);
}

}  // namespace
}  // namespace zrv::testing
