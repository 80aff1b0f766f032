// The general call without libffi: through a function pointer typed by the classes
// of the declaration's parameters, for up to kMostParameters of them.
//
// A pointer of every parameter's exact type would take 4^n callers for n
// parameters. The calling conventions of x86 (cdecl) and x86-64 (System V and
// Windows) pass a string, an integer and a boolean alike: in an integer register or
// stack slot of pointer width, of which the callee reads the low part it declared.
// Only doubles travel apart (SSE registers, or 8-byte stack slots). So a parameter
// is one of two classes, a pointer-wide integer or a double, and 2^n callers of
// each result type cover every declaration; the result keeps its exact type, as
// its register and width depend on it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "plugin_calls.h"

#if !defined(__x86_64__) && !defined(__i386__)
#error "calls by parameter class assume the x86 and x86-64 calling conventions; build with libffi"
#endif

namespace zrv::host::internal {

namespace {

constexpr size_t kMostParameters = 7;

// A parameter's class and how a slot becomes an argument of that class.
template <bool is_double>
struct Class;
template <>
struct Class<false> {
  using type = intptr_t;
  static type Read(const Slot& slot, Type type) {
    switch (type) {
      case Type::kString:
        return reinterpret_cast<intptr_t>(slot.pointer);
      case Type::kInteger:
        return slot.integer;
      case Type::kBoolean:
        return slot.boolean;
      case Type::kDouble:
        break;
    }
    return 0;
  }
};
template <>
struct Class<true> {
  using type = double;
  static type Read(const Slot& slot, Type) { return slot.real; }
};

}  // namespace

struct GeneralCall {
  void (*call)(const GeneralCall& self, void (*function)(void), const Slot* slots, Result* result);
  Type types[kMostParameters];
};

void GeneralCallDeleter::operator()(GeneralCall* call) const { delete call; }

namespace {

template <typename Ret, bool... classes, size_t... index>
void CallByClass(const GeneralCall& self, void (*function)(void), const Slot* slots, Result* result,
                 std::index_sequence<index...>) {
  using Typed = typename Ret::type (*)(typename Class<classes>::type...);
  const auto typed = reinterpret_cast<Typed>(function);
  if constexpr (std::is_void_v<typename Ret::type>) {
    static_cast<void>(result);
    typed(Class<classes>::Read(slots[index], self.types[index])...);
  } else {
    Ret::Write(*result, typed(Class<classes>::Read(slots[index], self.types[index])...));
  }
}

template <typename Ret, bool... classes>
void CallerOf(const GeneralCall& self, void (*function)(void), const Slot* slots, Result* result) {
  CallByClass<Ret, classes...>(self, function, slots, result,
                               std::make_index_sequence<sizeof...(classes)>{});
}

using Caller = decltype(&CallerOf<NoResult>);

// The caller for the parameters from `next` on, after the classes chosen so far.
template <typename Ret, bool... classes>
Caller ChooseCaller(const Parameter* next, const Parameter* end) {
  if (next == end) return &CallerOf<Ret, classes...>;
  if constexpr (sizeof...(classes) < kMostParameters) {
    if (next->type == Type::kDouble) return ChooseCaller<Ret, classes..., true>(next + 1, end);
    return ChooseCaller<Ret, classes..., false>(next + 1, end);
  }
  return nullptr;
}

Caller CallerFor(const Declaration& declaration) {
  const Parameter* begin = declaration.parameters.data();
  const Parameter* end = begin + declaration.parameters.size();
  if (!declaration.result) return ChooseCaller<NoResult>(begin, end);
  switch (*declaration.result) {
    case Type::kString:
      return ChooseCaller<CType<Type::kString>>(begin, end);
    case Type::kInteger:
      return ChooseCaller<CType<Type::kInteger>>(begin, end);
    case Type::kDouble:
      return ChooseCaller<CType<Type::kDouble>>(begin, end);
    case Type::kBoolean:
      return ChooseCaller<CType<Type::kBoolean>>(begin, end);
  }
  return nullptr;
}

}  // namespace

GeneralCallPtr PrepareGeneralCall(const Declaration& declaration, std::string* problem) {
  if (declaration.parameters.size() > kMostParameters) {
    *problem = "this host calls functions of at most " + std::to_string(kMostParameters) +
               " parameters (it has no libffi)";
    return nullptr;
  }
  GeneralCallPtr call(new GeneralCall{});
  call->call = CallerFor(declaration);
  for (size_t i = 0; i < declaration.parameters.size(); ++i) {
    call->types[i] = declaration.parameters[i].type;
  }
  return call;
}

void MakeGeneralCall(const GeneralCall& call, void (*function)(void), const Slot* slots,
                     void** /*addresses*/, Result* result) {
  call.call(call, function, slots, result);
}

}  // namespace zrv::host::internal
