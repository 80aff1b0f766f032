// Host strings through the entries a plug-in uses: construction, reference counts
// and the accounting, the stop on a dead or foreign release, string-data copies,
// and the fallback entries "StringGetCString" and LenB.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address_sanitizer.h"
#include "entry.h"
#include "host.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::Runtime;
using host::StringRef;

class HostStringsTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = Runtime::LiveReferences(); }
  void TearDown() override {
    EXPECT_EQ(Runtime::LiveReferences(), baseline_) << "a reference leaked or was released twice";
  }

  REALBuildStringProc build_ = EntryOf<REALBuildStringProc>("REALBuildString");
  REALLockStringProc lock_ = EntryOf<REALLockStringProc>("REALLockString");
  REALUnlockStringProc unlock_ = EntryOf<REALUnlockStringProc>("REALUnlockString");
  PluginGetStringDataProc get_data_ = EntryOf<PluginGetStringDataProc>("PluginGetStringData");
  PluginDisposeStringDataProc dispose_ =
      EntryOf<PluginDisposeStringDataProc>("PluginDisposeStringData");

 private:
  int64_t baseline_ = 0;
};

TEST_F(HostStringsTest, BuildStringCopiesBytesAsRawBytes) {
  struct Case {
    const char* bytes;
    int32_t length;
    std::optional<std::string_view> want;  // nullopt: nil
  };
  const Case kCases[] = {
      {"abc", 3, "abc"},
      {"a\0b", 3, std::string_view("a\0b", 3)},
      {"abc", 0, ""},        // empty, not nil
      {nullptr, 0, ""},
      {nullptr, 2, std::nullopt},
      {"abc", -1, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    StringRef s = StringRef::Adopt(build_(c.bytes, c.length));
    if (!c.want) {
      EXPECT_TRUE(s.is_nil());
      continue;
    }
    ASSERT_FALSE(s.is_nil());
    const REALstringStruct* raw = s.get();
    EXPECT_EQ(raw->refCount, 1);
    EXPECT_EQ(raw->encoding, uint32_t{EncodingNone});
    ASSERT_EQ(raw->length, static_cast<int32_t>(c.want->size()));
    // The content starts one byte after the buffer pointer and ends with a zero byte.
    EXPECT_EQ(std::string_view(raw->buffer + 1, c.want->size()), *c.want);
    EXPECT_EQ(raw->buffer[1 + c.want->size()], '\0');
    if (c.bytes != nullptr && c.length > 0) {
      EXPECT_NE(raw->buffer + 1, c.bytes);
    }
  }
}

TEST_F(HostStringsTest, ReferencesAreCountedAndTheLastDropFrees) {
  const int64_t strings = Runtime::LiveStrings();
  const int64_t references = Runtime::LiveReferences();
  REALstringStruct* s = build_("x", 1);
  EXPECT_EQ(Runtime::LiveStrings(), strings + 1);
  EXPECT_EQ(Runtime::LiveReferences(), references + 1);

  lock_(s);
  EXPECT_EQ(s->refCount, 2);
  {
    StringRef retained = StringRef::Retain(s);
    StringRef copy = retained;
    EXPECT_EQ(s->refCount, 4);
    EXPECT_EQ(Runtime::LiveReferences(), references + 4);
    StringRef moved = std::move(copy);
    EXPECT_EQ(s->refCount, 4);
  }
  EXPECT_EQ(s->refCount, 2);
  unlock_(s);
  EXPECT_EQ(Runtime::LiveStrings(), strings + 1);
  unlock_(s);
  EXPECT_EQ(Runtime::LiveStrings(), strings);
  EXPECT_EQ(Runtime::LiveReferences(), references);

  // nil is a string like any other for locking: nothing happens.
  lock_(nullptr);
  unlock_(nullptr);
  EXPECT_EQ(Runtime::LiveReferences(), references);
}

TEST_F(HostStringsTest, StringRefReleaseGivesUpOwnership) {
  StringRef s = host::MakeString("abc", EncodingUTF8);
  EXPECT_EQ(s.bytes(), "abc");
  EXPECT_EQ(s.encoding(), uint32_t{EncodingUTF8});
  REALstringStruct* raw = s.release();
  EXPECT_TRUE(s.is_nil());
  EXPECT_EQ(s.bytes(), "");
  EXPECT_EQ(s.encoding(), uint32_t{EncodingNone});
  StringRef again = StringRef::Adopt(raw);
  EXPECT_EQ(again.get()->refCount, 1);
}

using HostStringsDeathTest = HostStringsTest;

TEST_F(HostStringsDeathTest, ReleasingADeadStringStops) {
  auto unlock_twice = [&] {
    REALstringStruct* s = build_("x", 1);
    unlock_(s);
    unlock_(s);
  };
  EXPECT_DEATH(unlock_twice(), "zrv: host: REALUnlockString of a string that is no longer alive");
  auto lock_dead = [&] {
    REALstringStruct* s = build_("x", 1);
    unlock_(s);
    lock_(s);
  };
  EXPECT_DEATH(lock_dead(), "zrv: host: REALLockString of a string that is no longer alive");
  auto release_dead = [&] {
    StringRef s = host::MakeString("x", EncodingUTF8);
    unlock_(s.get());
  };
  EXPECT_DEATH(release_dead(), "zrv: host: StringRef release of a string that is no longer alive");
}

TEST_F(HostStringsDeathTest, ReleasingAForeignPointerStops) {
  auto unlock_forged = [&] {
    REALstringStruct forged{1, nullptr, EncodingUTF8, 0};
    unlock_(&forged);
  };
  EXPECT_DEATH(unlock_forged(), "zrv: host: REALUnlockString of a pointer that is not a host string");
  // An address inside a live string's record is no string either, and is known as
  // such without being read through.
  auto unlock_inside = [&] {
    StringRef s = host::MakeString("abc", EncodingUTF8);
    unlock_(reinterpret_cast<REALstringStruct*>(reinterpret_cast<char*>(s.get()) + 8));
  };
  EXPECT_DEATH(unlock_inside(), "zrv: host: REALUnlockString of a pointer that is not a host string");
}

// Records live in chunks of some ten thousand slots; the check of a record in an
// older chunk remembers that chunk for the next one. Strings of several chunks,
// checked in turns, all pass; an address inside one of them does not, even right
// after its neighbour passed.
TEST_F(HostStringsDeathTest, RecordsOfOlderChunksAreKnownAndTheirInsidesAreNot) {
  constexpr int kStrings = 50000;
  std::vector<REALstringStruct*> held;
  held.reserve(kStrings);
  for (int i = 0; i < kStrings; ++i) held.push_back(build_("ab", 2));
  for (int round = 0; round < 3; ++round) {
    for (int i = round; i < kStrings; i += 997) {
      lock_(held[static_cast<size_t>(i)]);
      lock_(held[static_cast<size_t>(kStrings - 1 - i)]);
      unlock_(held[static_cast<size_t>(i)]);
      unlock_(held[static_cast<size_t>(kStrings - 1 - i)]);
    }
  }
  auto unlock_inside_older = [&] {
    lock_(held[1]);
    unlock_(reinterpret_cast<REALstringStruct*>(reinterpret_cast<char*>(held[2]) + 8));
  };
  EXPECT_DEATH(unlock_inside_older(), "zrv: host: REALUnlockString of a pointer that is not a host string");
  for (REALstringStruct* s : held) unlock_(s);
}

// A dead string stays recognised while thousands of others come and go, so a stale
// pointer cannot silently reach a newer string.
TEST_F(HostStringsDeathTest, DeadStringIsRecognisedAfterManyOthers) {
  auto unlock_stale = [&] {
    REALstringStruct* stale = build_("x", 1);
    unlock_(stale);
    for (int i = 0; i < 4000; ++i) unlock_(build_("y", 1));
    unlock_(stale);
  };
  EXPECT_DEATH(unlock_stale(), "no longer alive");
}

// Short strings keep their bytes in their record and longer ones in a block of
// their own: around the point where one gives way to the other, every length is
// framed alike (the byte before, the content, the zero byte after) and counted
// alike.
TEST_F(HostStringsTest, StringsOfEveryShortLengthAreFramedAndCounted) {
  const int64_t strings = Runtime::LiveStrings();
  const int64_t references = Runtime::LiveReferences();
  std::vector<REALstringStruct*> held;
  for (int32_t length = 0; length <= 80; ++length) {
    SCOPED_TRACE(length);
    const std::string text(static_cast<size_t>(length), static_cast<char>('a' + length % 26));
    REALstringStruct* s = build_(text.data(), length);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(s->length, length);
    EXPECT_EQ(s->buffer[0], '\0');
    EXPECT_EQ(std::string_view(s->buffer + 1, text.size()), text);
    EXPECT_EQ(s->buffer[1 + length], '\0');
    held.push_back(s);
  }
  EXPECT_EQ(Runtime::LiveStrings(), strings + 81);
  EXPECT_EQ(Runtime::LiveReferences(), references + 81);
  // Every string still holds its own bytes once all of them exist.
  for (int32_t length = 0; length <= 80; ++length) {
    const REALstringStruct* s = held[static_cast<size_t>(length)];
    EXPECT_EQ(std::string_view(s->buffer + 1, static_cast<size_t>(length)),
              std::string(static_cast<size_t>(length), static_cast<char>('a' + length % 26)));
  }
  for (REALstringStruct* s : held) unlock_(s);
  EXPECT_EQ(Runtime::LiveStrings(), strings);
}

// A record's slot is given to a newer string once the dead one has left the
// quarantine: the newer string then holds only its own length, tag and bytes, and
// the accounting stays exact through the reuse.
TEST_F(HostStringsTest, AReusedRecordHoldsOnlyItsNewString) {
  auto set = EntryOf<REALSetStringEncodingProc>("REALSetStringEncoding");
  const int64_t references = Runtime::LiveReferences();
  REALstringStruct* first = build_("the first string", 16);
  set(first, EncodingUTF8);
  const REALstringStruct* stale = first;
  unlock_(first);
  REALstringStruct* reused = nullptr;
  // Deaths beyond the quarantine free the slot; the one reused first is the oldest.
  for (int i = 0; i < 20000 && reused == nullptr; ++i) {
    REALstringStruct* s = build_("xy", 2);
    if (s == stale) {
      reused = s;
    } else {
      unlock_(s);
    }
  }
  ASSERT_NE(reused, nullptr) << "no record was reused after 20000 deaths";
  EXPECT_EQ(reused->refCount, 1);
  EXPECT_EQ(reused->length, 2);
  EXPECT_EQ(reused->encoding, uint32_t{EncodingNone});
  EXPECT_EQ(std::memcmp(reused->buffer, "\0xy\0", 4), 0);
  EXPECT_EQ(Runtime::LiveReferences(), references + 1);
  unlock_(reused);
  EXPECT_EQ(Runtime::LiveReferences(), references);
}

TEST_F(HostStringsTest, EncodingTags) {
  auto set = EntryOf<REALSetStringEncodingProc>("REALSetStringEncoding");
  auto get = EntryOf<REALGetStringEncodingProc>("REALGetStringEncoding");
  StringRef s = host::MakeString("\xC3\xA9", EncodingUTF8);
  EXPECT_EQ(get(s.get()), uint32_t{EncodingUTF8});
  set(s.get(), EncodingMacRoman);
  EXPECT_EQ(get(s.get()), uint32_t{EncodingMacRoman});
  EXPECT_EQ(s.bytes(), "\xC3\xA9");  // retagged, not converted
  set(nullptr, EncodingUTF8);
  EXPECT_EQ(get(nullptr), 0u);
}

TEST_F(HostStringsTest, StringDataCopies) {
  struct Case {
    std::string_view bytes;
    uint32_t tag;
    uint32_t requested;
    std::optional<std::string_view> want;  // nullopt: the call gives false
  };
  const Case kCases[] = {
      {"\xC3\xA9", EncodingUTF8, EncodingUTF16, std::string_view("\xE9\x00", 2)},
      {"\xC3\xA9", EncodingUTF8, EncodingNone, "\xC3\xA9"},
      {"\x80", EncodingNone, EncodingUTF8, "\xC3\x84"},
      // The string's own encoding gives its stored bytes, even invalid ones.
      {"\xFF", EncodingUTF8, EncodingUTF8, "\xFF"},
      {"", EncodingUTF8, EncodingUTF16, ""},
      {"a", EncodingUTF8, 0x1234, std::nullopt},
      {"a", 0x1234, 0x1234, "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.bytes) + " to " + host::EncodingName(c.requested));
    StringRef s = host::MakeString(c.bytes, c.tag);
    REALstringData data{};
    const int64_t before = Runtime::LiveReferences();
    const bool ok = get_data_(s.get(), c.requested, &data);
    if (!c.want) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(data.data, nullptr);
      EXPECT_EQ(Runtime::LiveReferences(), before);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(Runtime::LiveReferences(), before + 1);  // the copy counts until disposed of
    EXPECT_EQ(data.encoding, c.requested);
    ASSERT_EQ(data.length, static_cast<int32_t>(c.want->size()));
    const auto* bytes = static_cast<const char*>(data.data);
    EXPECT_EQ(std::string_view(bytes, c.want->size()), *c.want);
    EXPECT_NE(bytes, s.get()->buffer + 1);  // a private copy
    EXPECT_EQ(std::memcmp(bytes + c.want->size(), "\0\0\0\0", 4), 0);
    dispose_(&data);
    EXPECT_EQ(data.data, nullptr);
    EXPECT_EQ(data.hostReserved, nullptr);
    EXPECT_EQ(Runtime::LiveReferences(), before);
  }
  REALstringData data{};
  EXPECT_FALSE(get_data_(nullptr, EncodingUTF8, &data));
}

TEST_F(HostStringsDeathTest, DisposingWhatIsNoLiveCopyStops) {
  auto dispose_twice = [&] {
    StringRef s = host::MakeString("a", EncodingUTF8);
    REALstringData data{};
    get_data_(s.get(), EncodingUTF8, &data);
    REALstringData twin = data;
    dispose_(&data);
    dispose_(&twin);
  };
  EXPECT_DEATH(dispose_twice(),
               "zrv: host: PluginDisposeStringData of a record that holds no live string-data copy");
  auto dispose_forged = [&] {
    char bytes[4] = "abc";
    REALstringData forged{bytes, 3, EncodingUTF8, bytes};
    dispose_(&forged);
  };
  EXPECT_DEATH(dispose_forged(), "holds no live string-data copy");
}

TEST_F(HostStringsTest, CStringAndLenB) {
  auto c_string = EntryOf<StringGetCStringProc>("StringGetCString");
  auto load = EntryOf<REALLoadGlobalMethodProc>("REALLoadGlobalMethod");
  StringRef s = host::MakeString(std::string_view("ab\0c", 4), EncodingNone);
  EXPECT_EQ(std::memcmp(c_string(s.get()), "ab\0c\0", 5), 0);
  EXPECT_STREQ(c_string(nullptr), "");

  auto len_b = reinterpret_cast<LenBProc>(load(nullptr, "LenB( s as string ) as integer"));
  ASSERT_NE(len_b, nullptr);
  EXPECT_EQ(len_b(s.get()), 4);
  EXPECT_EQ(len_b(nullptr), 0);
  StringRef empty = host::MakeString("", EncodingUTF8);
  EXPECT_EQ(len_b(empty.get()), 0);
}

TEST_F(HostStringsTest, LoadGlobalMethodMatchesParsedDeclarations) {
  auto load = EntryOf<REALLoadGlobalMethodProc>("REALLoadGlobalMethod");
  void* len_b = load(nullptr, "LenB( s as string ) as integer");
  ASSERT_NE(len_b, nullptr);
  struct Case {
    const char* module;
    const char* declaration;
    bool found;
  };
  const Case kCases[] = {
      {nullptr, "LenB(s as string) as integer", true},
      {nullptr, "lenb ( text AS String ) As INTEGER", true},
      {nullptr, "LenB(s as string) as double", false},
      {nullptr, "LenB(s as integer) as integer", false},
      {nullptr, "LenB(s as string, t as string) as integer", false},
      {nullptr, "LenB(s as string)", false},
      {nullptr, "Len(s as string) as integer", false},
      {nullptr, "LenB(s as string", false},
      {nullptr, nullptr, false},
      {"Strings", "LenB(s as string) as integer", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.declaration == nullptr ? "(null)" : c.declaration);
    EXPECT_EQ(load(c.module, c.declaration), c.found ? len_b : nullptr);
  }
}

#ifdef ZRV_TEST_ASAN
// A short string's bytes live in its record, not in a heap block of their own; the
// sanitizers still see a read of them after the release and a write past the zero
// byte, as they would for a block.
TEST_F(HostStringsDeathTest, ShortStringBytesOutsideTheirLifeAreCaught) {
  EXPECT_DEATH(
      {
        REALstringStruct* s = build_("abc", 3);
        const char* stale = s->buffer;
        unlock_(s);
        std::printf("%d\n", stale[1]);
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        REALstringStruct* s = build_("abc", 3);
        s->buffer[5] = 1;
        unlock_(s);
      },
      "AddressSanitizer");
}
#endif

}  // namespace
}  // namespace zrv::testing
