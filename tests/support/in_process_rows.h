// The plug-in's own function table, called in-process as the host calls its
// registered rows: the declaration parsed by the host's parser, the arguments
// passed by libffi with the C types the host uses (string reference, signed
// 32-bit integer, double, one-byte boolean). For tests that reach seams inside
// the plug-in (the memory fault hooks) while walking every row; the rows of a
// loaded plug-in are reached through host::Plugin instead.
#ifndef ZRV_TESTS_SUPPORT_IN_PROCESS_ROWS_H_
#define ZRV_TESTS_SUPPORT_IN_PROCESS_ROWS_H_

#include <ffi.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "entry/function_table.h"
#include "golden_table.h"
#include "host.h"

namespace zrv::testing {

struct InProcessRow {
  int row;  // the row's number in the table
  const REALmethodDefinition* definition;
  host::Declaration declaration;
};

// Every row of the table, in order. The number is found by the declaration: the
// numbers may skip while the table is filled from several sides.
inline std::vector<InProcessRow> InProcessRows() {
  std::vector<InProcessRow> rows;
  int place = 0;
  for (const REALmethodDefinition& definition : globalMethods) {
    ++place;
    int number = place;
    for (const GoldenRow& golden : kGoldenTable) {
      if (golden.declaration == definition.declaration) number = golden.row;
    }
    rows.push_back({number, &definition, host::ParseDeclaration(definition.declaration)});
  }
  return rows;
}

// Calls the row with `args`, one per parameter, borrowed for the call; the result
// is adopted and the exception the call raised (if any) taken from the host.
inline host::CallResult CallInProcess(const InProcessRow& row, const std::vector<host::Value>& args) {
  const std::vector<host::Parameter>& parameters = row.declaration.parameters;
  if (args.size() != parameters.size()) throw std::invalid_argument("one argument per parameter");
  auto ffi_type_of = [](host::Type type) -> ffi_type* {
    switch (type) {
      case host::Type::kString: return &ffi_type_pointer;
      case host::Type::kInteger: return &ffi_type_sint32;
      case host::Type::kDouble: return &ffi_type_double;
      case host::Type::kBoolean: return &ffi_type_uint8;
    }
    return &ffi_type_void;
  };
  union Slot {
    void* pointer;
    int32_t integer;
    double real;
    uint8_t boolean;
  };
  std::vector<ffi_type*> types;
  std::vector<Slot> slots(args.size());
  std::vector<void*> addresses;
  for (size_t i = 0; i < args.size(); ++i) {
    if (host::TypeOf(args[i]) != parameters[i].type) throw std::invalid_argument("argument of another type");
    types.push_back(ffi_type_of(parameters[i].type));
    switch (parameters[i].type) {
      case host::Type::kString: slots[i].pointer = std::get<host::StringRef>(args[i]).get(); break;
      case host::Type::kInteger: slots[i].integer = std::get<int32_t>(args[i]); break;
      case host::Type::kDouble: slots[i].real = std::get<double>(args[i]); break;
      case host::Type::kBoolean: slots[i].boolean = std::get<bool>(args[i]) ? 1 : 0; break;
    }
    addresses.push_back(&slots[i]);
  }
  const host::Type result_type = *row.declaration.result;
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), ffi_type_of(result_type),
                   types.data()) != FFI_OK) {
    throw std::runtime_error("libffi cannot prepare the call");
  }
  union {
    ffi_arg integer;
    void* pointer;
    double real;
  } result{};
  ffi_call(&cif, row.definition->function, &result, addresses.data());

  host::CallResult out{int32_t{0}, host::Runtime::TakePendingException()};
  switch (result_type) {
    case host::Type::kString:
      out.value = host::StringRef::Adopt(static_cast<REALstringStruct*>(result.pointer));
      break;
    case host::Type::kInteger: out.value = static_cast<int32_t>(static_cast<uint32_t>(result.integer)); break;
    case host::Type::kDouble: out.value = result.real; break;
    case host::Type::kBoolean: out.value = (result.integer & 0xFF) != 0; break;
  }
  return out;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_IN_PROCESS_ROWS_H_
