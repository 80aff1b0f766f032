// Loading a plug-in library, collecting its registrations, and calling its
// functions.
//
// While `REALPluginMain` runs, the loader is the "current" plug-in: registrations and
// the announced interface version go to it, and a registration at any other time is
// ignored, as the host only builds its function table at load. Each registration is
// parsed and gets its general call (plugin_calls.h) prepared at once, so a malformed row
// fails the load instead of a later call. A call fills in declared defaults,
// marshals host values by their declared types (string: pointer, integer: signed
// 32-bit, double, boolean: one byte), lends string arguments for the call, adopts a
// string result, and collects any exception the function left pending.
//
// A declaration of up to three parameters, or a string function whose further
// parameters (up to seven in all) are strings, is also given a direct call at
// registration: a function compiled for exactly its signature, which calls the
// plug-in's function through a pointer of the declared type. The general call
// serves the other declarations; for a call on short strings libffi's generic
// marshalling would be most of the host's cost (a hex dump of 8 bytes paid several
// times its own work).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plugin_calls.h"
#include "host.h"
#include "large_bytes.h"
#include "plugin_library.h"
#include "runtime_internal.h"

namespace zrv::host {

using internal::CType;
using internal::DirectCall;
using internal::NoResult;
using internal::Result;
using internal::Slot;

struct Method::CallInterface {
  internal::GeneralCallPtr general;
  DirectCall direct;                      // null: the call goes through the general call
  void (*function)(void);                 // read from the row once, at registration
  // Per parameter, its default read once at registration, for the types whose
  // values a call cannot change. A string default is made afresh for every call
  // (nullopt here), as the plug-in may retag or keep the string it is lent.
  std::vector<std::optional<Value>> fixed_defaults;
};

namespace {

// Parameters of any type the direct calls cover; past them, a declaration with a
// string result may go on with strings up to kDirectStringParameters in all (the
// hex dump's four pieces, the concatenation of up to six strings). Every mix of
// types would instantiate 4^n callers; strings alone add a handful.
constexpr size_t kDirectParameters = 3;
constexpr size_t kDirectStringParameters = 7;

// Calls `function` as `Ret(Params...)`; a `Ret` of void stands for a subroutine.
template <typename Ret, Type... params, size_t... index>
void CallAs(void (*function)(void), const Slot* slots, Result* result,
            std::index_sequence<index...>) {
  using Typed = typename Ret::type (*)(typename CType<params>::parameter...);
  const auto typed = reinterpret_cast<Typed>(function);
  if constexpr (std::is_void_v<typename Ret::type>) {
    static_cast<void>(result);
    typed(CType<params>::Read(slots[index])...);
  } else {
    Ret::Write(*result, typed(CType<params>::Read(slots[index])...));
  }
}

template <typename Ret, Type... params>
void DirectCallOf(void (*function)(void), const Slot* slots, Result* result) {
  CallAs<Ret, params...>(function, slots, result, std::index_sequence_for<CType<params>...>{});
}

// The direct call for the parameters from `next` on, after `params` chosen so far.
template <typename Ret, Type... params>
DirectCall ChooseDirectCall(const Parameter* next, const Parameter* end) {
  if (next == end) return &DirectCallOf<Ret, params...>;
  if constexpr (sizeof...(params) < kDirectParameters) {
    switch (next->type) {
      case Type::kString:
        return ChooseDirectCall<Ret, params..., Type::kString>(next + 1, end);
      case Type::kInteger:
        return ChooseDirectCall<Ret, params..., Type::kInteger>(next + 1, end);
      case Type::kDouble:
        return ChooseDirectCall<Ret, params..., Type::kDouble>(next + 1, end);
      case Type::kBoolean:
        return ChooseDirectCall<Ret, params..., Type::kBoolean>(next + 1, end);
    }
  } else if constexpr (std::is_same_v<Ret, CType<Type::kString>> &&
                       sizeof...(params) < kDirectStringParameters) {
    if (next->type == Type::kString) return ChooseDirectCall<Ret, params..., Type::kString>(next + 1, end);
  }
  return nullptr;
}

// Null for a declaration of more parameters than the direct calls cover.
DirectCall DirectCallFor(const Declaration& declaration) {
  const Parameter* begin = declaration.parameters.data();
  const Parameter* end = begin + declaration.parameters.size();
  if (!declaration.result) return ChooseDirectCall<NoResult>(begin, end);
  switch (*declaration.result) {
    case Type::kString:
      return ChooseDirectCall<CType<Type::kString>>(begin, end);
    case Type::kInteger:
      return ChooseDirectCall<CType<Type::kInteger>>(begin, end);
    case Type::kDouble:
      return ChooseDirectCall<CType<Type::kDouble>>(begin, end);
    case Type::kBoolean:
      return ChooseDirectCall<CType<Type::kBoolean>>(begin, end);
  }
  return nullptr;
}

}  // namespace

std::string internal::Quoted(std::string_view text) {
  // Appended piece by piece: g++ 12 misreads `"\"" + std::string(...)` as an
  // overlapping copy (-Wrestrict) at -O3.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

namespace {

using internal::OpenedLibrary;
using internal::Quoted;

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

std::string ArticleFor(Type type) {
  std::string text = type == Type::kInteger ? "an " : "a ";
  return text.append(TypeName(type));
}

}  // namespace

// The plug-in being loaded, and what its registrations left to report.
struct PluginLoader {
  Plugin* plugin = nullptr;
  int rows_received = 0;
  std::vector<std::string> refusals;

  static PluginLoader*& Current() {
    static PluginLoader* current = nullptr;
    return current;
  }

  static std::unique_ptr<Plugin> Load(const std::string& path, Plugin::Options options) {
    if (Current() != nullptr) {
      throw HostError("cannot load " + Quoted(path) + " while another plug-in is loading");
    }
    OpenedLibrary library = internal::OpenLibrary(path, options.private_copy);
    void* handle = library.handle;
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->handle_ = handle;
    plugin->path_ = path;
    plugin->version_ = std::move(library.version);

    void* symbol = internal::FindEntry(handle, "REALPluginMain");
    if (symbol == nullptr) {
      throw HostError("plug-in " + Quoted(path) + " has no entry REALPluginMain");
    }
    auto main = reinterpret_cast<REALPluginMainProc>(symbol);

    PluginLoader loader;
    loader.plugin = plugin.get();
    Current() = &loader;
    main(Runtime::Resolve);
    Current() = nullptr;
    // An exception raised at load belongs to no call; drop it so that it is not
    // reported as the first call's.
    Runtime::TakePendingException();

    if (!loader.refusals.empty()) {
      throw HostError("plug-in " + Quoted(path) + " registered rows the host refused: " +
                      Join(loader.refusals, "; "));
    }
    return plugin;
  }

  void SetVersion(int32_t version) { plugin->interface_version_ = version; }

  void Register(REALmethodDefinition* row) {
    const int number = ++rows_received;
    const std::string label = "row " + std::to_string(number);
    if (row == nullptr) {
      refusals.push_back(label + ": no row");
      return;
    }
    if (row->declaration == nullptr) {
      refusals.push_back(label + ": no declaration");
      return;
    }
    const std::string text = row->declaration;
    if (row->function == nullptr) {
      refusals.push_back(label + " " + Quoted(text) + ": no function");
      return;
    }
    Declaration declaration;
    try {
      declaration = ParseDeclaration(text);
    } catch (const HostError& error) {
      refusals.push_back(label + " " + Quoted(text) + ": " + error.what());
      return;
    }

    auto call_interface = std::make_shared<Method::CallInterface>();
    call_interface->function = row->function;
    for (const Parameter& parameter : declaration.parameters) {
      std::optional<Value> fixed;
      if (parameter.default_text && parameter.type != Type::kString) {
        fixed = ParseDefault(parameter.type, *parameter.default_text);
      }
      call_interface->fixed_defaults.push_back(std::move(fixed));
    }
    std::string problem;
    call_interface->general = internal::PrepareGeneralCall(declaration, &problem);
    if (!call_interface->general) {
      refusals.push_back(label + " " + Quoted(text) + ": " + problem);
      return;
    }
    call_interface->direct = DirectCallFor(declaration);
    plugin->methods_.push_back(
        Method{number, text, std::move(declaration), row, std::move(call_interface)});
  }
};

namespace internal {

void RegisterMethod(REALmethodDefinition* row) {
  PluginLoader* loader = PluginLoader::Current();
  if (loader == nullptr) return;
  try {
    loader->Register(row);
  } catch (const std::exception& error) {
    // Nothing may unwind into the plug-in; the load reports it instead.
    loader->refusals.push_back(std::string("a registration failed: ") + error.what());
  }
}

void RegisterVersion(int32_t version) {
  if (PluginLoader* loader = PluginLoader::Current()) loader->SetVersion(version);
}

}  // namespace internal

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, Options options) {
  return PluginLoader::Load(path, options);
}

std::string Plugin::DefaultPath() {
  const char* named = std::getenv("ZRV_PLUGIN");
  if (named != nullptr && *named != '\0') return named;
  return ZRV_INSTALLED_PLUGIN;
}

std::unique_ptr<Plugin> Plugin::LoadDefault(Options options) {
  return PluginLoader::Load(DefaultPath(), options);
}

Plugin::~Plugin() {
  if (handle_ != nullptr) internal::CloseLibrary(handle_);
}

std::vector<const Method*> Plugin::Overloads(std::string_view name) const {
  std::vector<const Method*> overloads;
  for (const Method& method : methods_) {
    if (internal::EqualsIgnoringCase(method.declaration.name, name)) overloads.push_back(&method);
  }
  return overloads;
}

const Method& Plugin::Resolve(std::string_view name, size_t arg_count) const {
  const std::vector<const Method*> overloads = Overloads(name);
  if (overloads.empty()) throw HostError("the plug-in has no function named " + Quoted(name));
  for (const Method* method : overloads) {
    if (method->declaration.parameters.size() == arg_count) return *method;
  }
  for (const Method* method : overloads) {
    const std::vector<Parameter>& parameters = method->declaration.parameters;
    if (parameters.size() < arg_count) continue;
    bool rest_have_defaults = true;
    for (size_t i = arg_count; i < parameters.size(); ++i) {
      rest_have_defaults = rest_have_defaults && parameters[i].default_text.has_value();
    }
    if (rest_have_defaults) return *method;
  }
  std::vector<std::string> declarations;
  for (const Method* method : overloads) declarations.push_back(Quoted(method->declaration_text));
  throw HostError("no declaration of " + Quoted(name) + " takes " + std::to_string(arg_count) +
                  (arg_count == 1 ? " argument" : " arguments") + "; declared: " +
                  Join(declarations, ", "));
}

namespace {

// The variant's alternatives are in the order of the types, so that a value's
// index is its type.
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kString), Value>, StringRef>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kInteger), Value>, int32_t>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kDouble), Value>, double>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(Type::kBoolean), Value>, bool>);

[[noreturn]] void ThrowTooManyArguments(const Method& method, size_t given) {
  throw HostError(Quoted(method.declaration_text) + " takes " +
                  std::to_string(method.declaration.parameters.size()) + " arguments, not " +
                  std::to_string(given));
}

[[noreturn]] void ThrowWrongType(const Method& method, size_t i, const Value& value) {
  const Parameter& parameter = method.declaration.parameters[i];
  throw HostError("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " +
                  method.declaration.name + " is " + ArticleFor(TypeOf(value)) +
                  ", but the declaration wants " + ArticleFor(parameter.type));
}

}  // namespace

CallResult Plugin::Call(const Method& method, const std::vector<Value>& args) const {
  if (!method.call_interface) {
    throw HostError("method " + Quoted(method.declaration_text) + " has no prepared call");
  }
  Method::CallInterface& call = *method.call_interface;
  const std::vector<Parameter>& parameters = method.declaration.parameters;
  const size_t count = parameters.size();
  if (args.size() > count) ThrowTooManyArguments(method, args.size());

  // A call is the host's innermost loop: the slots of a declaration of a handful of
  // parameters live on the stack, and only a longer one pays for heap storage.
  constexpr size_t kInlineParameters = 8;
  Slot inline_slots[kInlineParameters];
  void* inline_addresses[kInlineParameters];
  std::vector<Slot> heap_slots;
  std::vector<void*> heap_addresses;
  Slot* slots = inline_slots;
  void** addresses = inline_addresses;
  if (count > kInlineParameters) {
    heap_slots.resize(count);
    heap_addresses.resize(count);
    slots = heap_slots.data();
    addresses = heap_addresses.data();
  }

  std::vector<Value> fresh_defaults;  // keeps default strings alive through the call
  for (size_t i = 0; i < count; ++i) {
    const Parameter& parameter = parameters[i];
    const Value* value = nullptr;
    if (i < args.size()) {
      value = &args[i];
    } else if (call.fixed_defaults[i]) {
      value = &*call.fixed_defaults[i];
    } else if (parameter.default_text) {
      fresh_defaults.push_back(ParseDefault(parameter.type, *parameter.default_text));
      value = &fresh_defaults.back();
    } else {
      throw HostError("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " +
                      Quoted(method.declaration_text) + " has no default");
    }
    if (value->index() != static_cast<size_t>(parameter.type)) [[unlikely]] {
      ThrowWrongType(method, i, *value);
    }
    // The index was checked: the alternatives are read without a second check.
    Slot& slot = slots[i];
    switch (parameter.type) {
      case Type::kString:
        slot.pointer = std::get_if<StringRef>(value)->get();
        break;
      case Type::kInteger:
        slot.integer = *std::get_if<int32_t>(value);
        break;
      case Type::kDouble:
        slot.real = *std::get_if<double>(value);
        break;
      case Type::kBoolean:
        slot.boolean = *std::get_if<bool>(value) ? 1 : 0;
        break;
    }
    addresses[i] = &slot;
  }

  Result result{};
  internal::TakeAllocationFailure();  // only what happens during the call counts
  int& error = errno;
  error = 0;
  if (call.direct != nullptr) {
    call.direct(call.function, slots, &result);
  } else {
    internal::MakeGeneralCall(*call.general, call.function, slots, addresses, &result);
  }
  const bool out_of_memory = error == ENOMEM || internal::TakeAllocationFailure();

  // The value as declared, built in place.
  const auto value = [&]() -> Value {
    if (!method.declaration.result) return Value();
    switch (*method.declaration.result) {
      case Type::kString: {
        auto* s = static_cast<REALstringStruct*>(result.pointer);
        // The entry's name is only spelled out when the check is about to stop.
        if (!internal::IsNilOrLiveString(s)) [[unlikely]] {
          internal::StopOnRefusedString("the result of " + method.declaration.name, s);
        }
        // Checked just now: adopted without a second check.
        return Value(std::in_place_type<StringRef>, StringRef(s));
      }
      case Type::kInteger:
        return Value(std::in_place_type<int32_t>, static_cast<int32_t>(result.integer));
      case Type::kDouble:
        return Value(std::in_place_type<double>, result.real);
      case Type::kBoolean:
        return Value(std::in_place_type<bool>, (result.integer & 0xFF) != 0);
    }
    return Value();
  };
  // The exception is only filled in when there is one.
  CallResult out(value(), std::nullopt, out_of_memory);
  if (internal::ExceptionPending()) out.exception = Runtime::TakePendingException();
  return out;
}

}  // namespace zrv::host
