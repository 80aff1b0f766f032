// Loading the plug-in as the host does: what it announces, reads and registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "golden_table.h"
#include "host.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::Plugin;
using host::Runtime;

// A fresh load runs the plug-in's entry inside the test, under the trace or the hidden entries set
// up just before; the shared instance may have been loaded long ago.
std::unique_ptr<Plugin> LoadFresh() { return Plugin::Load(PluginPath(), Plugin::Options{.private_copy = true}); }

// Index of the first line that starts with the prefix; rfind from position 0 can match only there.
// With no such line the result is trace.size(), which callers must rule out.
size_t IndexOf(const std::vector<std::string>& trace, const std::string& prefix) {
  auto it = std::find_if(trace.begin(), trace.end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  return static_cast<size_t>(it - trace.begin());
}

TEST(PluginMainTest, RegistersRowsInTableOrder) {
  const Plugin& plugin = SharedPlugin();
  ASSERT_FALSE(plugin.methods().empty());
  std::vector<std::string> declarations;
  for (const host::Method& m : plugin.methods()) {
    declarations.push_back(m.declaration_text);
    EXPECT_EQ(m.definition->setterFunction, nullptr) << m.declaration_text;
    EXPECT_EQ(m.definition->mFlags, 4u) << m.declaration_text;
    EXPECT_NE(m.definition->function, nullptr) << m.declaration_text;
  }
  // The registered rows are exactly the complete table, in its order.
  std::vector<std::string> golden;
  for (const GoldenRow& row : kGoldenTable) golden.emplace_back(row.declaration);
  // Comparing whole vectors makes a missing, extra, renamed or swapped row fail.
  EXPECT_EQ(declarations, golden);
  // Overloads are registrations of their own, each with its own function.
  auto function_of = [&](std::string_view declaration) -> void (*)() {
    for (const host::Method& m : plugin.methods()) {
      if (m.declaration_text == declaration) return m.definition->function;
    }
    // Null stands for a declaration that was not registered, hence the check on row 21 before the
    // two functions are compared.
    return nullptr;
  };
  EXPECT_NE(function_of(GoldenDeclaration(21)), nullptr);
  EXPECT_NE(function_of(GoldenDeclaration(21)), function_of(GoldenDeclaration(22)));
}

TEST(PluginMainTest, AnnouncesVersionBeforeQueryAndRegistration) {
  Runtime::StartTrace();
  std::unique_ptr<Plugin> plugin = LoadFresh();
  const std::vector<std::string> trace = Runtime::StopTrace();
  EXPECT_EQ(plugin->interface_version(), 9);
  const size_t announce = IndexOf(trace, "call RegisterPluginVersion 9");
  const size_t query = IndexOf(trace, "call REALGetRBVersion");
  const size_t first = IndexOf(trace, "call PluginRegisterMethod");
  // This bound also covers the other two: in a trace of 10 lines without the query, query would be
  // 10 and could not be below first.
  ASSERT_LT(first, trace.size());
  EXPECT_LT(announce, query);
  EXPECT_LT(query, first);
}

TEST(PluginMainTest, LoadsOnHostsWithoutOptionalEntries) {
  host::ScopedRuntimeSwitches switches;
  Runtime::HideEntry("RegisterPluginVersion");
  Runtime::SetVersion(std::nullopt);
  std::unique_ptr<Plugin> plugin = LoadFresh();
  EXPECT_FALSE(plugin->interface_version().has_value());
  // Missing optional entries must not cost a single row.
  EXPECT_EQ(plugin->methods().size(), SharedPlugin().methods().size());
  // Its functions still answer.
  const int64_t before = Runtime::LiveReferences();
  host::CallResult r = plugin->Call("EncodingToHexZRV", {Text("A")});
  // "A" is the byte 0x41, so the result is the text "41", whose own bytes are 34 31.
  EXPECT_EQ(Describe(std::get<host::StringRef>(r.value)), "ASCII 3431");
  // The result holds a reference to the returned string; it has to go before the live count can
  // match the one taken ahead of the call.
  r = {};
  EXPECT_EQ(Runtime::LiveReferences(), before);
}

TEST(PluginMainTest, HostWithoutRegistrationGetsNoFunctions) {
  host::ScopedRuntimeSwitches switches;
  Runtime::HideEntry("PluginRegisterMethod");
  std::unique_ptr<Plugin> plugin = LoadFresh();
  EXPECT_TRUE(plugin->methods().empty());
  // Only registration is hidden, so the version is still announced and the load itself succeeds
  // with an empty method list.
  EXPECT_EQ(plugin->interface_version(), 9);
}

}  // namespace
}  // namespace zrv::testing
