// Exception objects through the entries a plug-in raises with: instances, their
// "Message" property, the pending exception and its accounting.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "entry.h"
#include "host.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::Runtime;
using host::StringRef;

// Runs exception objects through their life: created by name, given a "Message", raised, then
// taken back as a class name and text. The entries come from the host's table through EntryOf, and
// raising hands the creator's reference over to the host's pending exception, so a test doesn't
// release an object it has raised. The pending exception and the live counts belong to the Runtime
// and outlast a single test. That is why the fixture records a baseline before each test and
// expects the same count, with nothing pending, after it.
class HostObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the baseline: an exception left pending holds references, which would be
    // counted in and then be missing at the end.
    Runtime::TakePendingException();
    baseline_ = Runtime::LiveReferences();
  }
  void TearDown() override {
    // Taking the exception also clears it, so a forgotten one fails here and does not show up
    // again as a leak in the next check.
    EXPECT_FALSE(Runtime::TakePendingException().has_value()) << "an exception was left pending";
    EXPECT_EQ(Runtime::LiveReferences(), baseline_) << "a reference leaked or was released twice";
  }

  PluginNewInstanceProc new_instance_ = EntryOf<PluginNewInstanceProc>("PluginNewInstance");
  REALSetPropValueStringProc set_property_ =
      EntryOf<REALSetPropValueStringProc>("REALSetPropValueString");
  RuntimeRaiseExceptionProc raise_ = EntryOf<RuntimeRaiseExceptionProc>("RuntimeRaiseException");

 private:
  int64_t baseline_ = 0;
};

TEST_F(HostObjectsTest, RaisedExceptionCarriesClassAndMessage) {
  struct Case {
    const char* requested;
    const char* class_name;  // nullptr: the host has no such class
  };
  const Case kCases[] = {
      {"OutOfMemoryException", "OutOfMemoryException"},
      {"NilObjectException", "NilObjectException"},
      {"outofmemoryexception", "OutOfMemoryException"},  // names ignore case
      {"RuntimeException", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.requested == nullptr ? "(null)" : c.requested);
    // Taken anew for each case, so an imbalance is pinned to the class name in the trace.
    const int64_t before = Runtime::LiveReferences();
    REALobjectStruct* object = new_instance_(c.requested);
    if (c.class_name == nullptr) {
      EXPECT_EQ(object, nullptr);
      continue;
    }
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Runtime::LiveReferences(), before + 1);
    StringRef message = host::MakeString("Failed.", EncodingASCII);
    EXPECT_TRUE(set_property_(object, "Message", message.get()));
    raise_(object);
    message = StringRef();  // the property holds a reference of its own
    // Taking the exception drops the object and, with it, the last reference to the message, which
    // brings the count back to `before`.
    const std::optional<host::RaisedException> raised = Runtime::TakePendingException();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->class_name, c.class_name);
    EXPECT_EQ(raised->message, "Failed.");
    EXPECT_EQ(Runtime::LiveReferences(), before);
  }
}

TEST_F(HostObjectsTest, MessageIsNilUntilSetAndCanBeReset) {
  raise_(new_instance_("NilObjectException"));
  std::optional<host::RaisedException> raised = Runtime::TakePendingException();
  ASSERT_TRUE(raised.has_value());
  // An unset message is reported as nullopt, which is distinct from an empty string.
  EXPECT_EQ(raised->message, std::nullopt);

  REALobjectStruct* object = new_instance_("NilObjectException");
  StringRef first = host::MakeString("first", EncodingASCII);
  const int64_t strings = Runtime::LiveStrings();
  EXPECT_TRUE(set_property_(object, "message", first.get()));
  // The count of `first` goes 1, 2, 2, 1 over these steps: setting the value already held must not
  // add a second property reference.
  EXPECT_TRUE(set_property_(object, "Message", first.get()));  // the same value again
  EXPECT_EQ(first.get()->refCount, 2);
  EXPECT_TRUE(set_property_(object, "Message", nullptr));      // releases the old value
  EXPECT_EQ(first.get()->refCount, 1);
  // A refused set must not keep a reference to the value; one kept here would upset the balance in
  // TearDown.
  EXPECT_FALSE(set_property_(object, "Reason", first.get()));
  EXPECT_FALSE(set_property_(nullptr, "Message", first.get()));
  EXPECT_EQ(Runtime::LiveStrings(), strings);
  raise_(object);
  raised = Runtime::TakePendingException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->message, std::nullopt);
}

TEST_F(HostObjectsTest, SecondRaiseReplacesTheFirst) {
  REALobjectStruct* first = new_instance_("NilObjectException");
  StringRef text = host::MakeString("held by the first", EncodingASCII);
  set_property_(first, "Message", text.get());
  raise_(first);
  raise_(new_instance_("OutOfMemoryException"));
  // The count was 2 while the property held the text, so 1 leaves just the reference of `text`.
  EXPECT_EQ(text.get()->refCount, 1);  // the first object and its property are gone
  const std::optional<host::RaisedException> raised = Runtime::TakePendingException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->class_name, "OutOfMemoryException");
  EXPECT_FALSE(Runtime::TakePendingException().has_value());
  raise_(nullptr);  // raises nothing
  EXPECT_FALSE(Runtime::TakePendingException().has_value());
}

TEST_F(HostObjectsTest, MessageIsReportedAsUTF8) {
  struct Case {
    std::string bytes;
    uint32_t encoding;
  };
  // Each row spells the same two characters, h and e-acute. The UTF-16 row is little-endian and
  // gives its length, 4, because a plain literal would end at the first zero byte and leave "h".
  const Case kCases[] = {
      {"h\xE9", EncodingWindowsLatin1},
      {"h\x8E", EncodingMacRoman},
      {std::string("h\0\xE9\0", 4), EncodingUTF16},
      {"h\xC3\xA9", EncodingUTF8},
  };
  for (const Case& c : kCases) {
    REALobjectStruct* object = new_instance_("OutOfMemoryException");
    StringRef message = host::MakeString(c.bytes, c.encoding);
    set_property_(object, "Message", message.get());
    raise_(object);
    const std::optional<host::RaisedException> raised = Runtime::TakePendingException();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->message, "h\xC3\xA9") << host::EncodingName(c.encoding);
  }
}

using HostObjectsDeathTest = HostObjectsTest;

// EXPECT_DEATH runs the statement in a child process, so the object it leaves pending never
// reaches this process or its TearDown counts.
TEST_F(HostObjectsDeathTest, RaisingThePendingObjectAgainStops) {
  auto raise_twice = [&] {
    REALobjectStruct* object = new_instance_("NilObjectException");
    raise_(object);
    // The first raise gave away the only reference, so the caller has none left to hand over.
    raise_(object);
  };
  EXPECT_DEATH(raise_twice(), "zrv: host: RuntimeRaiseException of the object already pending");
}

TEST_F(HostObjectsDeathTest, UsingADeadObjectStops) {
  auto set_on_dead = [&] {
    REALobjectStruct* object = new_instance_("NilObjectException");
    raise_(object);
    // Releases the object's last reference, so the pointer used next is stale.
    Runtime::TakePendingException();
    set_property_(object, "Message", nullptr);
  };
  EXPECT_DEATH(set_on_dead(), "zrv: host: REALSetPropValueString of an object that is no longer alive");
}

}  // namespace
}  // namespace zrv::testing
