// Strings whose bytes the caller writes in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host.h"

namespace zrv::testing {
namespace {

using host::MakeStringFilled;
using host::Runtime;
using host::StringRef;

class StringFillTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = Runtime::LiveReferences(); }
  void TearDown() override {
    EXPECT_EQ(Runtime::LiveReferences(), baseline_) << "a reference leaked or was released twice";
  }

 private:
  int64_t baseline_ = 0;
};

// The string holds what was written, as long as the count says, with the zero byte
// a plug-in finds after every content right behind it.
TEST_F(StringFillTest, HoldsWhatWasWrittenAndEndsThere) {
  struct Case {
    size_t capacity;
    std::string written;
  };
  for (const Case& c : {Case{5, "hello"}, Case{8, "abc"}, Case{4, ""}, Case{0, ""}}) {
    const StringRef s = MakeStringFilled(c.capacity, EncodingNone, [&](char* content, size_t capacity) {
      EXPECT_EQ(capacity, c.capacity);
      std::memcpy(content, c.written.data(), c.written.size());
      return c.written.size();
    });
    ASSERT_FALSE(s.is_nil());
    EXPECT_EQ(s.bytes(), c.written);
    EXPECT_EQ(s.encoding(), uint32_t{EncodingNone});
    EXPECT_EQ(s.get()->length, static_cast<int32_t>(c.written.size()));
    EXPECT_EQ(s.get()->buffer[1 + c.written.size()], 0);
  }
}

TEST_F(StringFillTest, RefusesWhatNoStringCanBe) {
  const auto none = [](char*, size_t) -> size_t { return 0; };
  EXPECT_THROW(MakeStringFilled(size_t{INT32_MAX} + 1, EncodingUTF8, none), host::HostError);
  EXPECT_THROW(MakeStringFilled(3, EncodingUTF8, [](char*, size_t) -> size_t { return 4; }), host::HostError);
  // What the filler throws passes through, and the string is gone with it.
  EXPECT_THROW(MakeStringFilled(3, EncodingUTF8, [](char*, size_t) -> size_t { throw std::runtime_error("x"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace zrv::testing
