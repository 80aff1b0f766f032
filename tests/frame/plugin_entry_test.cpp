// The entry's effects on the plug-in's own state, seen from inside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "entry/plugin_main.h"
#include "hoststring/text_views.h"
#include "in_process.h"

namespace zrv::testing {
namespace {

using host::Runtime;

class PluginEntryTest : public InProcessTest {};

TEST_F(PluginEntryTest, KeepsTheHostVersionOfTheLatestLoad) {
  Connect(2012.5);
  EXPECT_EQ(rbversion_rbversion, 2012.5);
  Connect(2011.0);
  EXPECT_EQ(rbversion_rbversion, 2011.0);
  // A host without the entry leaves no version, whatever an earlier host said.
  Connect(2013.0);
  Connect(std::nullopt);
  EXPECT_EQ(rbversion_rbversion, 0.0);
}

TEST_F(PluginEntryTest, SeedIsTheCalendarSecond) {
  // Two loads in the same second start the generator from the same seed.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    Connect(2012.5);
    const int first = std::rand();
    Connect(2012.5);
    const int second = std::rand();
    if (std::time(nullptr) != before) continue;  // a second boundary fell in between
    EXPECT_EQ(first, second);
    std::srand(static_cast<unsigned>(before));
    EXPECT_EQ(std::rand(), first);
    return;
  }
  GTEST_SKIP() << "every attempt crossed a second boundary";
}

TEST_F(PluginEntryTest, NoResolverNoHostCalls) {
  Runtime::StartTrace();
  REALPluginMain(nullptr);
  EXPECT_TRUE(Runtime::StopTrace().empty());
  EXPECT_EQ(rbversion_rbversion, 0.0);
  Connect(2012.5);
}

// A host that cannot add a reference: the views must not drop one they never took.
TEST_F(PluginEntryTest, ViewsDropOnlyReferencesTheyTook) {
  host::StringRef s = host::MakeText("abc", EncodingUTF8);
  for (double version : {2012.5, 2011.0}) {
    Runtime::HideEntry("REALLockString");
    Connect(version);
    {
      rbText text(s.get());
      EXPECT_EQ(text.LengthUTF8(), 3);
      rbData data(s.get());
      EXPECT_EQ(data.length, 3);
    }
    Runtime::ShowAllEntries();
  }
  EXPECT_EQ(s.bytes(), "abc");
}

}  // namespace
}  // namespace zrv::testing
