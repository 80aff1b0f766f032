// Calls into the built plug-in through the stand-in host, as the host calls it.
//
// Every call made through `PluginTest` checks the host's live-reference count: after
// the call it must be where it was before, plus the one reference on a string
// result. A leak or a double release fails the test that made the call.
#ifndef ZRV_TESTS_SUPPORT_PLUGIN_FIXTURE_H_
#define ZRV_TESTS_SUPPORT_PLUGIN_FIXTURE_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace zrv::testing {

// The built plug-in's path, as the build knows it.
const char* PluginPath();

// The plug-in loaded once for the whole test program.
host::Plugin& SharedPlugin();

// Host values for arguments.
host::Value Text(std::string_view utf8);                    // UTF-8 text
host::Value Raw(std::string_view bytes);                    // raw bytes, EncodingNone
host::Value Tagged(std::string_view bytes, uint32_t encoding);  // bytes as they are, tagged
host::Value Encoded(std::string_view utf8, uint32_t encoding);  // text converted by the host
host::Value Nil();                                          // the nil string

// A string result as the tests compare it: nullopt for nil.
struct StringResult {
  std::optional<std::string> bytes;
  uint32_t encoding = EncodingNone;
};

// "UTF8 C3A9", "nil": how zrv --describe shows a string (host::DescribeString).
std::string Describe(const host::StringRef& s);
// Upper-case hex of bytes (host::EncodeHex).
std::string Hex(std::string_view bytes);
// Bytes from hex text ("C3A9", "C3 A9"); spaces are skipped, anything else that is
// not a hex digit fails the test.
std::string Unhex(std::string_view hex);

// Calls `name` on `plugin` with `args` and checks the reference count around the call.
host::CallResult CheckedCall(const host::Plugin& plugin, std::string_view name,
                             const std::vector<host::Value>& args);

class PluginTest : public ::testing::Test {
 protected:
  // The plug-in the calls go to; `SharedPlugin()` unless a fixture loads its own.
  virtual const host::Plugin& plugin() const { return SharedPlugin(); }

  host::CallResult Call(std::string_view name, const std::vector<host::Value>& args) const {
    return CheckedCall(plugin(), name, args);
  }
  // A call whose result is a string; fails the test if it raised.
  StringResult CallString(std::string_view name, const std::vector<host::Value>& args) const;
  // The bytes of a string result; nullopt for nil.
  std::optional<std::string> CallBytes(std::string_view name,
                                       const std::vector<host::Value>& args) const {
    return CallString(name, args).bytes;
  }
  int32_t CallInteger(std::string_view name, const std::vector<host::Value>& args) const;
  double CallDouble(std::string_view name, const std::vector<host::Value>& args) const;
  bool CallBoolean(std::string_view name, const std::vector<host::Value>& args) const;
};

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_PLUGIN_FIXTURE_H_
