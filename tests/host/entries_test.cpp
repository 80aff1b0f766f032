// The resolver: which entries it serves, its switches, and the trace of what a
// plug-in resolves and calls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "entry.h"
#include "host.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::Runtime;
using host::ScopedRuntimeSwitches;

// Drives the host's entry points as a plug-in would: names go through Runtime::Resolve, and
// EntryOf casts the address to a callable pointer. The switches, the trace and the live counts
// belong to Runtime and are shared by the tests in the process. So switches are flipped inside a
// ScopedRuntimeSwitches block, with a check after it that the defaults are back, and counts are
// compared with values read beforehand, not with zero.
constexpr const char* kEntries[] = {
    "RegisterPluginVersion", "REALGetRBVersion",      "PluginRegisterMethod",
    "REALBuildString",       "REALSetStringEncoding", "REALGetStringEncoding",
    "REALConvertString",     "REALLockString",        "REALUnlockString",
    "PluginGetStringData",   "PluginDisposeStringData", "PluginNewInstance",
    "REALSetPropValueString", "RuntimeRaiseException", "StringGetCString",
    "REALLoadGlobalMethod",
};

TEST(HostEntriesTest, ResolvesEveryEntryByItsExactName) {
  for (const char* name : kEntries) EXPECT_NE(Runtime::Resolve(name), nullptr) << name;
  // The list has this name in mixed case, so a lookup that ignored case would find it.
  EXPECT_EQ(Runtime::Resolve("realbuildstring"), nullptr);
  EXPECT_EQ(Runtime::Resolve("REALBuildUnicodeString"), nullptr);
  EXPECT_EQ(Runtime::Resolve("LenB"), nullptr);  // reached through REALLoadGlobalMethod only
  EXPECT_EQ(Runtime::Resolve(""), nullptr);
  EXPECT_EQ(Runtime::Resolve(nullptr), nullptr);
}

TEST(HostEntriesTest, HiddenEntriesResolveToNull) {
  {
    ScopedRuntimeSwitches switches;
    Runtime::HideEntry("PluginGetStringData");
    Runtime::HideEntry("REALLoadGlobalMethod");
    EXPECT_EQ(Runtime::Resolve("PluginGetStringData"), nullptr);
    EXPECT_EQ(Runtime::Resolve("REALLoadGlobalMethod"), nullptr);
    EXPECT_NE(Runtime::Resolve("StringGetCString"), nullptr);
    // Showing one name must leave the other hidden one hidden; ShowAllEntries then lifts the rest.
    Runtime::ShowEntry("PluginGetStringData");
    EXPECT_NE(Runtime::Resolve("PluginGetStringData"), nullptr);
    EXPECT_EQ(Runtime::Resolve("REALLoadGlobalMethod"), nullptr);
    Runtime::ShowAllEntries();
    EXPECT_NE(Runtime::Resolve("REALLoadGlobalMethod"), nullptr);
    // Still hidden when the block closes, so the check after it passes only if leaving the scope
    // undoes the switch.
    Runtime::HideEntry("REALConvertString");
  }
  EXPECT_NE(Runtime::Resolve("REALConvertString"), nullptr);  // the scope restored it
}

TEST(HostEntriesTest, FailingEntriesAnswerAsIfTheirWorkFailed) {
  host::StringRef s = host::MakeText("ab", EncodingUTF8);
  // The pointers are fetched before the entries are set to fail, so the switch has to act at the
  // call and not at the lookup.
  auto build = EntryOf<REALBuildStringProc>("REALBuildString");
  auto convert = EntryOf<REALConvertStringProc>("REALConvertString");
  auto get_data = EntryOf<PluginGetStringDataProc>("PluginGetStringData");
  auto new_instance = EntryOf<PluginNewInstanceProc>("PluginNewInstance");
  const int64_t before = Runtime::LiveReferences();
  {
    ScopedRuntimeSwitches switches;
    for (const char* name : {"REALBuildString", "REALConvertString", "PluginGetStringData", "PluginNewInstance"}) {
      Runtime::FailEntry(name);
    }
    EXPECT_EQ(build("x", 1), nullptr);
    EXPECT_EQ(convert(s.get(), EncodingUTF16), nullptr);
    // Starts with a non-null pointer and length 7, so the null and 0 checked below must have been
    // written by the refusing entry.
    REALstringData data{reinterpret_cast<const void*>(&data), 7, 0, nullptr};
    EXPECT_FALSE(get_data(s.get(), EncodingUTF16, &data));
    EXPECT_EQ(data.data, nullptr) << "a refused copy leaves nothing to read";
    EXPECT_EQ(data.length, 0);
    EXPECT_EQ(new_instance("RuntimeException"), nullptr);
    EXPECT_EQ(Runtime::LiveReferences(), before);
  }
  // The scope healed them.
  host::StringRef built = host::StringRef::Adopt(build("x", 1));
  EXPECT_FALSE(built.is_nil());
}

TEST(HostEntriesTest, VersionEntryReportsTheSwitch) {
  EXPECT_EQ(Runtime::Version(), 2012.5);
  EXPECT_EQ(EntryOf<REALGetRBVersionProc>("REALGetRBVersion")(), 2012.5);
  {
    ScopedRuntimeSwitches switches;
    Runtime::SetVersion(2011.0);
    EXPECT_EQ(EntryOf<REALGetRBVersionProc>("REALGetRBVersion")(), 2011.0);
    // With no version set the entry itself disappears from the resolver, so a plug-in has to test
    // the address before it calls.
    Runtime::SetVersion(std::nullopt);
    EXPECT_EQ(Runtime::Version(), std::nullopt);
    EXPECT_EQ(Runtime::Resolve("REALGetRBVersion"), nullptr);
  }
  EXPECT_EQ(Runtime::Version(), 2012.5);
}

TEST(HostEntriesTest, TraceRecordsLookupsAndCallsOfThePluginOnly) {
  // These lookups come before StartTrace; made later, they would add resolve lines to the trace
  // compared below.
  auto build = EntryOf<REALBuildStringProc>("REALBuildString");
  auto unlock = EntryOf<REALUnlockStringProc>("REALUnlockString");
  auto announce = EntryOf<RegisterPluginVersionProc>("RegisterPluginVersion");
  auto register_method = EntryOf<PluginRegisterMethodProc>("PluginRegisterMethod");
  REALmethodDefinition row = {nullptr, nullptr, "Foo(s as string) as integer", 4};

  Runtime::StartTrace();
  Runtime::Resolve("REALBuildString");
  // A lookup that finds nothing is recorded like one that succeeds.
  Runtime::Resolve("NoSuchEntry");
  REALstringStruct* s = build("a", 1);
  unlock(s);
  announce(9);
  // Outside a load the host takes no registrations; the call still shows.
  register_method(&row);
  {
    // The host's own work is not the plug-in's: it leaves no lines.
    host::StringRef t = host::MakeText("x", EncodingUTF16);
    host::StringRef u = t;
  }
  const std::vector<std::string> trace = Runtime::StopTrace();
  const std::vector<std::string> want = {
      "resolve REALBuildString",
      "resolve NoSuchEntry",
      "call REALBuildString",
      "call REALUnlockString",
      "call RegisterPluginVersion 9",
      "call PluginRegisterMethod Foo(s as string) as integer",
  };
  EXPECT_EQ(trace, want);

  Runtime::Resolve("REALBuildString");
  EXPECT_TRUE(Runtime::StopTrace().empty()) << "nothing is recorded between traces";
  Runtime::StartTrace();
  EXPECT_TRUE(Runtime::StopTrace().empty()) << "a new trace starts empty";
}

TEST(HostEntriesTest, AccountingCountsStringsObjectsAndCopies) {
  const int64_t references = Runtime::LiveReferences();
  const int64_t strings = Runtime::LiveStrings();
  host::StringRef s = host::MakeString("abc", EncodingUTF8);
  host::StringRef t = s;
  REALobjectStruct* object = EntryOf<PluginNewInstanceProc>("PluginNewInstance")("NilObjectException");
  REALstringData data{};
  ASSERT_TRUE(EntryOf<PluginGetStringDataProc>("PluginGetStringData")(s.get(), EncodingUTF16, &data));
  // Four references: s, t, the object and the copied data. Only one string is added, because t
  // shares the string of s and the copy is no string.
  EXPECT_EQ(Runtime::LiveReferences(), references + 4);
  EXPECT_EQ(Runtime::LiveStrings(), strings + 1);

  EntryOf<PluginDisposeStringDataProc>("PluginDisposeStringData")(&data);
  EntryOf<RuntimeRaiseExceptionProc>("RuntimeRaiseException")(object);
  // Disposing of the copy takes 4 to 3. Raising moves the object to the pending slot without
  // changing the count; taking the exception then brings it to 2.
  EXPECT_EQ(Runtime::LiveReferences(), references + 3);  // the pending exception counts
  Runtime::TakePendingException();
  // Dropping s and t takes the count from 2 to 0, and the string goes with its last reference.
  s = host::StringRef();
  t = host::StringRef();
  EXPECT_EQ(Runtime::LiveReferences(), references);
  EXPECT_EQ(Runtime::LiveStrings(), strings);
}

}  // namespace
}  // namespace zrv::testing
