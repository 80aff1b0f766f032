// How the loader calls a plug-in function: the arguments in slots, the result in a
// word, and the C types the host's types have at the boundary. Calls of the
// declarations the host meets most go through a function compiled for exactly
// their signature (plugin.cpp); every other declaration through the general call,
// which libffi makes where the platform has it (plugin_calls_ffi.cpp) and typed function
// pointers otherwise (plugin_calls_typed.cpp). The build chooses the one file.
#ifndef ZRV_HOST_PLUGIN_CALLS_H_
#define ZRV_HOST_PLUGIN_CALLS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "host.h"
#include "rb_plugin_interface.h"

namespace zrv::host::internal {

// One argument as the call passes it.
union Slot {
  void* pointer;
  int32_t integer;
  double real;
  uint8_t boolean;
};

// The result: small integers widened to a whole word (libffi's ffi_arg, as wide as
// a pointer on every platform the host runs on).
union Result {
  uintptr_t integer;
  double real;
  void* pointer;
};

using DirectCall = void (*)(void (*function)(void), const Slot* slots, Result* result);

// The C types of the host's types, as the plug-in's functions take and return them.
template <Type type>
struct CType;
template <>
struct CType<Type::kString> {
  using type = REALstringStruct*;
  using parameter = type;
  static type Read(const Slot& slot) { return static_cast<REALstringStruct*>(slot.pointer); }
  static void Write(Result& result, type value) { result.pointer = value; }
};
template <>
struct CType<Type::kInteger> {
  using type = int32_t;
  using parameter = type;
  static type Read(const Slot& slot) { return slot.integer; }
  static void Write(Result& result, type value) {
    result.integer = static_cast<uintptr_t>(static_cast<uint32_t>(value));
  }
};
template <>
struct CType<Type::kDouble> {
  using type = double;
  using parameter = type;
  static type Read(const Slot& slot) { return slot.real; }
  static void Write(Result& result, type value) { result.real = value; }
};
template <>
struct CType<Type::kBoolean> {
  using type = bool;
  // A boolean argument is the host's one byte, passed on as it is (libffi passes
  // it as uint8 too); a function that takes a bool parameter would have a type of
  // its own, and calling it through this one is a mismatch the sanitizers flag.
  using parameter = uint8_t;
  static parameter Read(const Slot& slot) { return slot.boolean; }
  static void Write(Result& result, type value) { result.integer = value ? 1 : 0; }
};

// The result type of a subroutine.
struct NoResult {
  using type = void;
};

// The prepared general call of one declaration; what it holds is the backend's.
struct GeneralCall;
struct GeneralCallDeleter {
  void operator()(GeneralCall* call) const;
};
using GeneralCallPtr = std::unique_ptr<GeneralCall, GeneralCallDeleter>;

// The general call for `declaration`; null, with the reason in `*problem`, when
// this host cannot make it.
GeneralCallPtr PrepareGeneralCall(const Declaration& declaration, std::string* problem);

// Calls `function` with the arguments in `slots` (`addresses` points at each).
void MakeGeneralCall(const GeneralCall& call, void (*function)(void), const Slot* slots,
                     void** addresses, Result* result);

}  // namespace zrv::host::internal

#endif  // ZRV_HOST_PLUGIN_CALLS_H_
