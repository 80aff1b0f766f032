// The host's storage for large strings: mappings of their own, kept for reuse after
// release. Strings on them must look exactly like any other host string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "address_sanitizer.h"
#include "copy_forms.h"
#include "entry.h"
#include "host.h"
#include "large_bytes.h"
#include "page_forms.h"

namespace zrv::testing {
namespace {

using host::MakeString;
using host::MakeStringFilled;
using host::Runtime;
using host::StringRef;
using host::internal::CopyBytes;
using host::internal::kLargeBytes;
using host::internal::kStreamingCopyBytes;
using host::internal::KeptBytes;
using host::internal::KeptHeldBytes;
using host::internal::KeptMappings;
using host::internal::ReleaseKeptBytes;

class LargeBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseKeptBytes();
    baseline_ = Runtime::LiveReferences();
  }
  void TearDown() override {
    EXPECT_EQ(Runtime::LiveReferences(), baseline_) << "a reference leaked or was released twice";
    ReleaseKeptBytes();
  }

 private:
  int64_t baseline_ = 0;
};

void ExpectFramed(const StringRef& s, std::string_view want) {
  ASSERT_FALSE(s.is_nil());
  const REALstringStruct* raw = s.get();
  ASSERT_EQ(raw->length, static_cast<int32_t>(want.size()));
  EXPECT_EQ(raw->buffer[0], 0);
  EXPECT_TRUE(std::string_view(raw->buffer + 1, want.size()) == want) << "content differs";
  EXPECT_EQ(raw->buffer[1 + want.size()], 0) << "no zero byte after the content";
}

// Lengths about the switch to mappings, and one whose block ends exactly on a
// mapping's end. Each is made twice, the second time on the mapping the first one
// left, which still holds its bytes: content, zero byte and copies must not show them.
TEST_F(LargeBytesTest, StringsOnMappingsAreFramedLikeAnyOther) {
  auto get_data = EntryOf<PluginGetStringDataProc>("PluginGetStringData");
  auto dispose = EntryOf<PluginDisposeStringDataProc>("PluginDisposeStringData");
  for (const size_t length : {kLargeBytes - 3, kLargeBytes - 2, kLargeBytes - 1, 3 * kLargeBytes + 5}) {
    SCOPED_TRACE(length);
    { ExpectFramed(MakeString(std::string(length, 'a'), EncodingNone), std::string(length, 'a')); }
    EXPECT_GE(KeptMappings(), length + 2 >= kLargeBytes ? 1u : 0u);

    const std::string shorter(length - 7, 'b');
    const StringRef s = MakeString(shorter, EncodingUTF8);
    ExpectFramed(s, shorter);
    REALstringData data{};
    ASSERT_TRUE(get_data(s.get(), EncodingUTF8, &data));
    ASSERT_EQ(data.length, static_cast<int32_t>(shorter.size()));
    const auto* copy = static_cast<const char*>(data.data);
    EXPECT_TRUE(std::string_view(copy, shorter.size()) == shorter);
    EXPECT_EQ(std::memcmp(copy + shorter.size(), "\0\0\0\0", 4), 0);
    dispose(&data);
  }
}

// The copy that fills a string from a plug-in's bytes streams large ones past the
// caches in aligned blocks: every destination alignment and every length of the
// part after the last whole block must give the bytes memcpy gives, with nothing
// written before or past the copy. Strings made at the switch go the same way.
TEST_F(LargeBytesTest, StreamingCopyGivesTheBytesOfMemcpy) {
  constexpr size_t kGuard = 64;
  std::string from(kStreamingCopyBytes + 128, '\0');
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  std::string to(kGuard + from.size() + kGuard, '\0');
  const auto copy_and_check = [&](size_t offset, size_t n) {
    SCOPED_TRACE(::testing::Message() << "length " << n << ", offset " << offset);
    char* at = to.data() + kGuard + offset;
    std::memset(at - kGuard, 0x5A, kGuard);
    std::memset(at + n, 0x5A, kGuard);
    CopyBytes(at, from.data() + offset, n);
    EXPECT_EQ(std::memcmp(at, from.data() + offset, n), 0);
    EXPECT_EQ(std::string_view(at - kGuard, kGuard), std::string(kGuard, '\x5A')) << "written before the copy";
    EXPECT_EQ(std::string_view(at + n, kGuard), std::string(kGuard, '\x5A')) << "written past the copy";
  };
  copy_and_check(1, kStreamingCopyBytes - 1);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (const size_t extra : {size_t{0}, size_t{1}, size_t{17}, size_t{63}}) copy_and_check(offset, kStreamingCopyBytes + extra);
  }
  for (size_t extra = 2; extra < 64; ++extra) copy_and_check(1, kStreamingCopyBytes + extra);

  for (const size_t length : {kStreamingCopyBytes - 1, kStreamingCopyBytes + 33}) {
    const std::string_view want(from.data(), length);
    ExpectFramed(MakeString(want, EncodingNone), want);
  }
}

// CopyBytes gives memcpy's bytes about the switch to the downward copy
// (copy_forms.h); its kernels are tested on their own (tests/lowlevel).
TEST_F(LargeBytesTest, CopyBytesGivesTheBytesOfMemcpy) {
  zrv::testing::ExpectCopiesLikeMemcpy({{"CopyBytes", CopyBytes}}, [](const char* to, const char* from) {
    return lowlevel::CopiesDownward(to, from, lowlevel::kDownwardCopyBytes);
  });
}

// A string filled short of its capacity ends where the filling stopped, even on
// memory a previous string wrote in full.
TEST_F(LargeBytesTest, ShortFillEndsWhereTheFillStopped) {
  const size_t capacity = 4 * kLargeBytes;
  { const StringRef full = MakeString(std::string(capacity, 'x'), EncodingNone); }
  const StringRef s = MakeStringFilled(capacity, EncodingNone, [](char* content, size_t) -> size_t {
    std::memcpy(content, "abc", 3);
    return 3;
  });
  ExpectFramed(s, "abc");
}

// Released mappings are kept within bounds: at most four, and at most 256 MiB of
// them held. A mapping past that bound is unmapped the first time a size like its
// own is released so; the next time it is kept, lazily freed, and serves the next
// string of its size. A kept mapping serves a string of half its size or more,
// giving up its excess, and is left alone by a smaller one.
TEST_F(LargeBytesTest, KeptMappingsStayBounded) {
  {
    StringRef held[6];
    for (StringRef& s : held) s = MakeString(std::string(kLargeBytes, 'k'), EncodingNone);
  }
  EXPECT_EQ(KeptMappings(), 4u);
  EXPECT_EQ(KeptHeldBytes(), KeptBytes());
  ReleaseKeptBytes();

  const auto nothing = [](char*, size_t) -> size_t { return 0; };
  const size_t huge_length = size_t{300} << 20;
  { const StringRef once = MakeStringFilled(huge_length, EncodingNone, nothing); }
  EXPECT_EQ(KeptMappings(), 0u) << "a size not seen before is not kept past the bound";
  // Kept past the bound only where the system can free it lazily; else unmapped
  // however often its size comes back.
  const bool lazy = FreesLazily(lowlevel::SystemPages());
  const char* huge_bytes = nullptr;
  {
    const StringRef twice = MakeStringFilled(huge_length + 12345, EncodingNone, nothing);
    huge_bytes = twice.get()->buffer;
  }
  if (lazy) {
    ASSERT_EQ(KeptMappings(), 1u) << "a size that came back is kept";
    EXPECT_GT(KeptBytes(), huge_length);
    EXPECT_EQ(KeptHeldBytes(), 0u) << "beyond the held bound: lazily freed";
    {
      const StringRef again = MakeStringFilled(huge_length, EncodingNone, nothing);
      EXPECT_EQ(again.get()->buffer, huge_bytes) << "the kept mapping serves the next string of its size";
      ExpectFramed(again, "");
    }
  } else {
    EXPECT_EQ(KeptMappings(), 0u);
  }
  EXPECT_EQ(KeptHeldBytes(), 0u);

  { const StringRef big = MakeStringFilled(size_t{64} << 20, EncodingNone, nothing); }
  ASSERT_EQ(KeptMappings(), lazy ? 2u : 1u);
  EXPECT_LE(KeptHeldBytes(), size_t{256} << 20);
  EXPECT_GE(KeptHeldBytes(), size_t{64} << 20) << "the latest mapping is held";
  {
    const StringRef small = MakeString(std::string(kLargeBytes, 's'), EncodingNone);
    EXPECT_EQ(KeptMappings(), lazy ? 2u : 1u) << "a string far smaller takes a fresh mapping";
    ExpectFramed(small, std::string(kLargeBytes, 's'));
  }
  const size_t before = KeptBytes();
  {
    const StringRef half = MakeString(std::string(size_t{40} << 20, 'h'), EncodingNone);
    EXPECT_EQ(KeptMappings(), lazy ? 2u : 1u) << "the 64 MiB mapping served it; the small one stays";
    EXPECT_LT(KeptBytes(), before);
    ExpectFramed(half, std::string(size_t{40} << 20, 'h'));
  }
  EXPECT_LE(KeptMappings(), 4u);
  EXPECT_LE(KeptHeldBytes(), size_t{256} << 20);
  ReleaseKeptBytes();
  EXPECT_EQ(KeptBytes(), 0u);
  EXPECT_EQ(KeptHeldBytes(), 0u);
}

// Conversions between UTF-8 and UTF-16 write straight into the new string's
// block, which is sized for the longest result: the string still ends where the
// converted text does, with its zero byte, small or large, whichever way.
TEST_F(LargeBytesTest, ConvertedStringsAreFramedLikeAnyOther) {
  for (size_t length : {size_t{1}, size_t{100}, kLargeBytes / 2, kLargeBytes + 7}) {
    const std::string text(length, 'c');
    std::string units;
    for (char c : text) units += std::string{c, '\0'};
    const StringRef utf16 = host::Convert(MakeString(text, EncodingUTF8), EncodingUTF16);
    ExpectFramed(utf16, units);
    ExpectFramed(host::Convert(utf16, EncodingUTF8), text);
  }
}

#ifdef ZRV_TEST_ASAN
// In sanitizer builds the memory past a large string's zero byte, and a released
// string's kept mapping, are reported on access as the heap's would be.
TEST_F(LargeBytesTest, AccessOutsideALiveStringIsCaught) {
  EXPECT_DEATH(
      {
        const StringRef s = MakeString(std::string(kLargeBytes, 'a'), EncodingNone);
        s.get()->buffer[kLargeBytes + 2] = 1;
      },
      "AddressSanitizer");
  // A converted string's block is larger than its text: the rest is off limits.
  EXPECT_DEATH(
      {
        const StringRef text = MakeString(std::string(kLargeBytes, 'a'), EncodingUTF8);
        const StringRef units = host::Convert(text, EncodingUTF16);
        const StringRef back = host::Convert(units, EncodingUTF8);
        back.get()->buffer[kLargeBytes + 2] = 1;
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        char* stale = nullptr;
        {
          const StringRef s = MakeString(std::string(kLargeBytes, 'a'), EncodingNone);
          stale = s.get()->buffer;
        }
        stale[1] = 1;
      },
      "AddressSanitizer");
}
#endif

}  // namespace
}  // namespace zrv::testing
