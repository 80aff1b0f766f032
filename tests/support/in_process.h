// Runs the plug-in's own code inside the test program, wired to the stand-in host,
// for the units that the host boundary cannot reach (builders, views, memory
// blocks, the entry wrappers).
#ifndef ZRV_TESTS_SUPPORT_IN_PROCESS_H_
#define ZRV_TESTS_SUPPORT_IN_PROCESS_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "entry/plugin_main.h"
#include "host.h"

namespace zrv::testing {

// Each test starts from a plug-in connected to a host of the default version and
// must end with the host's live references where they were.
class InProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Connect(2012.5);
    baseline_ = host::Runtime::LiveReferences();
  }
  void TearDown() override {
    EXPECT_EQ(host::Runtime::LiveReferences(), baseline_) << "a reference leaked or was released twice";
  }

  // Loads the plug-in's entry again against a host that reports `version` (nullopt:
  // a host without "REALGetRBVersion"), as a fresh load would see it.
  static void Connect(std::optional<double> version) {
    host::Runtime::SetVersion(version);
    REALPluginMain(&host::Runtime::Resolve);
  }

  // Takes over a string result of the plug-in: its bytes and encoding, or nullopt.
  static std::optional<std::string> Bytes(REALstringStruct* result, uint32_t* encoding = nullptr) {
    host::StringRef s = host::StringRef::Adopt(result);
    if (encoding != nullptr) *encoding = s.encoding();
    if (s.is_nil()) return std::nullopt;
    return std::string(s.bytes());
  }

 private:
  host::ScopedRuntimeSwitches switches_;
  int64_t baseline_ = 0;
};

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_IN_PROCESS_H_
