// The general call through libffi: any declaration the parser accepts.

#include <ffi.h>

#include <string>
#include <vector>

#include "plugin_calls.h"

namespace zrv::host::internal {

static_assert(sizeof(ffi_arg) <= sizeof(Result), "libffi widens small results to ffi_arg");

struct GeneralCall {
  ffi_cif cif;
  std::vector<ffi_type*> argument_types;  // the cif points into it
};

void GeneralCallDeleter::operator()(GeneralCall* call) const { delete call; }

namespace {

ffi_type* FfiType(Type type) {
  switch (type) {
    case Type::kString:
      return &ffi_type_pointer;
    case Type::kInteger:
      return &ffi_type_sint32;
    case Type::kDouble:
      return &ffi_type_double;
    case Type::kBoolean:
      return &ffi_type_uint8;
  }
  return &ffi_type_void;
}

}  // namespace

GeneralCallPtr PrepareGeneralCall(const Declaration& declaration, std::string* problem) {
  GeneralCallPtr call(new GeneralCall);
  for (const Parameter& parameter : declaration.parameters) {
    call->argument_types.push_back(FfiType(parameter.type));
  }
  ffi_type* result_type = declaration.result ? FfiType(*declaration.result) : &ffi_type_void;
  const ffi_status status =
      ffi_prep_cif(&call->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(call->argument_types.size()),
                   result_type, call->argument_types.data());
  if (status != FFI_OK) {
    *problem = "libffi cannot prepare the call";
    return nullptr;
  }
  return call;
}

void MakeGeneralCall(const GeneralCall& call, void (*function)(void), const Slot* /*slots*/,
                     void** addresses, Result* result) {
  ffi_call(const_cast<ffi_cif*>(&call.cif), function, result, addresses);
}

}  // namespace zrv::host::internal
