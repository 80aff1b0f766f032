/*
 * Carries a test's arguments into the plug-in and brings results back as plain C++ values. The
 * fixture's typed helpers go through Call into CheckedCall, which compares the host's live
 * references before and after. They then report a raised exception or an unexpected result type as
 * a non-fatal failure and still return a value, so the test body runs on.
 */
#include "plugin_fixture.h"

#include <memory>
#include <optional>

#include "hex_text.h"

namespace zrv::testing {

const char* PluginPath() { return ZRV_PLUGIN_PATH; }

host::Plugin& SharedPlugin() {
  // Loading waits for the first call; later calls reuse the same instance.
  static std::unique_ptr<host::Plugin> plugin = host::Plugin::Load(PluginPath());
  return *plugin;
}

host::Value Text(std::string_view utf8) { return host::MakeString(utf8, EncodingUTF8); }
host::Value Raw(std::string_view bytes) { return host::MakeString(bytes, EncodingNone); }
host::Value Tagged(std::string_view bytes, uint32_t encoding) {
  return host::MakeString(bytes, encoding);
}
host::Value Encoded(std::string_view utf8, uint32_t encoding) {
  return host::MakeText(utf8, encoding);
}
host::Value Nil() { return host::StringRef(); }

std::string Hex(std::string_view bytes) { return host::EncodeHex(bytes); }

std::string Unhex(std::string_view hex) {
  // Spaces are dropped wherever they stand, so "C 3" reads as the single byte C3.
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits.push_back(c);
  }
  std::optional<std::string> bytes = host::DecodeHex(digits);
  if (!bytes.has_value()) {
    ADD_FAILURE() << "not hex: " << hex;
    return {};
  }
  return *bytes;
}

std::string Describe(const host::StringRef& s) { return host::DescribeString(s); }

host::CallResult CheckedCall(const host::Plugin& plugin, std::string_view name,
                             const std::vector<host::Value>& args) {
  const int64_t before = host::Runtime::LiveReferences();
  host::CallResult result = plugin.Call(name, args);
  const auto* s = std::get_if<host::StringRef>(&result.value);
  // The result still holds its reference when the count is read again: from 5 before, a non-nil
  // string must leave 6, and a number, boolean or nil string 5.
  const int64_t returned = (s != nullptr && !s->is_nil()) ? 1 : 0;
  EXPECT_EQ(host::Runtime::LiveReferences(), before + returned)
      << "live references after " << name << " (a leak or a double release)";
  return result;
}

StringResult PluginTest::CallString(std::string_view name,
                                    const std::vector<host::Value>& args) const {
  host::CallResult result = Call(name, args);
  // The streamed message is evaluated only on failure, so the exception is dereferenced only when
  // there is one.
  EXPECT_FALSE(result.exception.has_value())
      << name << " raised " << result.exception->class_name;
  const auto* s = std::get_if<host::StringRef>(&result.value);
  if (s == nullptr) {
    ADD_FAILURE() << name << " did not return a string";
    return {};
  }
  // Nil leaves bytes as nullopt, while an empty string gives an engaged, empty value, so tests can
  // tell them apart.
  if (s->is_nil()) return {};
  return {std::string(s->bytes()), s->encoding()};
}

namespace {
// T must be exactly the type held: nothing is converted, so an integer result read as double fails
// and yields 0.
template <typename T>
T Scalar(host::CallResult result, std::string_view name) {
  EXPECT_FALSE(result.exception.has_value()) << name << " raised";
  const T* v = std::get_if<T>(&result.value);
  if (v == nullptr) {
    ADD_FAILURE() << name << " returned another type";
    return T{};
  }
  return *v;
}
}  // namespace

int32_t PluginTest::CallInteger(std::string_view name, const std::vector<host::Value>& args) const {
  return Scalar<int32_t>(Call(name, args), name);
}
double PluginTest::CallDouble(std::string_view name, const std::vector<host::Value>& args) const {
  return Scalar<double>(Call(name, args), name);
}
bool PluginTest::CallBoolean(std::string_view name, const std::vector<host::Value>& args) const {
  return Scalar<bool>(Call(name, args), name);
}

}  // namespace zrv::testing
