#include "plugin_fixture.h"

#include <memory>

namespace zrv::testing {

const char* PluginPath() { return ZRV_PLUGIN_PATH; }

host::Plugin& SharedPlugin() {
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

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v = value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string Describe(const host::StringRef& s) {
  if (s.is_nil()) return "nil";
  return host::EncodingName(s.encoding()) + " " + Hex(s.bytes());
}

host::CallResult CheckedCall(const host::Plugin& plugin, std::string_view name,
                             const std::vector<host::Value>& args) {
  const int64_t before = host::Runtime::LiveReferences();
  host::CallResult result = plugin.Call(name, args);
  const auto* s = std::get_if<host::StringRef>(&result.value);
  const int64_t returned = (s != nullptr && !s->is_nil()) ? 1 : 0;
  EXPECT_EQ(host::Runtime::LiveReferences(), before + returned)
      << "live references after " << name << " (a leak or a double release)";
  return result;
}

StringResult PluginTest::CallString(std::string_view name,
                                    const std::vector<host::Value>& args) const {
  host::CallResult result = Call(name, args);
  EXPECT_FALSE(result.exception.has_value())
      << name << " raised " << result.exception->class_name;
  const auto* s = std::get_if<host::StringRef>(&result.value);
  if (s == nullptr) {
    ADD_FAILURE() << name << " did not return a string";
    return {};
  }
  if (s->is_nil()) return {};
  return {std::string(s->bytes()), s->encoding()};
}

namespace {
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
