#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <variant>

#include "hex_text.h"

namespace zrv::fuzz {
namespace {

const uint8_t* current_data = nullptr;
size_t current_size = 0;

const host::Plugin& SharedPlugin() {
  static const std::unique_ptr<host::Plugin> plugin = host::Plugin::Load(ZRV_PLUGIN_PATH);
  return *plugin;
}

using host::EncodeHex;

std::string Shown(const std::optional<std::string>& s) {
  if (!s.has_value()) return "nil";
  std::string out = EncodeHex(s->substr(0, 64));
  if (s->size() > 64) out.append("...");
  out.append(" (").append(std::to_string(s->size())).append(" bytes)");
  return out;
}

}  // namespace

CurrentInput::CurrentInput(const uint8_t* data, size_t size) {
  current_data = data;
  current_size = size;
}
CurrentInput::~CurrentInput() {
  current_data = nullptr;
  current_size = 0;
}

void Fail(const std::string& what) {
  const std::string_view input(reinterpret_cast<const char*>(current_data), current_size);
  std::fprintf(stderr, "FAILED: %s\ninput (%zu bytes): %s\n", what.c_str(), current_size,
               EncodeHex(input).c_str());
  std::fflush(stderr);
  std::abort();
}

host::Value Raw(std::string_view bytes) { return host::MakeString(bytes, EncodingNone); }

std::optional<std::string> CallString(std::string_view name, const std::vector<host::Value>& args) {
  const int64_t before = host::Runtime::LiveReferences();
  host::CallResult result = SharedPlugin().Call(name, args);
  if (result.exception.has_value()) Fail(std::string(name) + " raised " + result.exception->class_name);
  const auto* s = std::get_if<host::StringRef>(&result.value);
  if (s == nullptr) Fail(std::string(name) + " returned no string");
  const int64_t returned = s->is_nil() ? 0 : 1;
  if (host::Runtime::LiveReferences() != before + returned) {
    Fail(std::string(name) + " leaked or released a reference twice");
  }
  if (s->is_nil()) return std::nullopt;
  if (s->bytes().empty()) Fail(std::string(name) + " returned an empty string in place of nil");
  return std::string(s->bytes());
}

namespace {
template <typename T>
T CallScalar(std::string_view name, const std::vector<host::Value>& args) {
  const int64_t before = host::Runtime::LiveReferences();
  host::CallResult result = SharedPlugin().Call(name, args);
  if (result.exception.has_value()) Fail(std::string(name) + " raised " + result.exception->class_name);
  const T* value = std::get_if<T>(&result.value);
  if (value == nullptr) Fail(std::string(name) + " returned another type");
  if (host::Runtime::LiveReferences() != before) {
    Fail(std::string(name) + " leaked or released a reference twice");
  }
  return *value;
}
}  // namespace

int32_t CallInteger(std::string_view name, const std::vector<host::Value>& args) {
  return CallScalar<int32_t>(name, args);
}
bool CallBoolean(std::string_view name, const std::vector<host::Value>& args) {
  return CallScalar<bool>(name, args);
}

void ExpectSame(std::string_view what, const std::optional<std::string>& got, const std::string& want) {
  const std::optional<std::string> expected =
      want.empty() ? std::nullopt : std::optional<std::string>(want);
  if (got != expected) {
    Fail(std::string(what) + ": got " + Shown(got) + ", want " + Shown(expected));
  }
}

}  // namespace zrv::fuzz
