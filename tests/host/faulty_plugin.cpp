// Libraries the loader must refuse, built from this one file: with
// ZRT_WITHOUT_ENTRY a library that exports no "REALPluginMain", otherwise a plug-in
// whose table has a good row, a row with a malformed declaration and a row without
// a function.

#include <cstdint>

#include "rb_plugin_interface.h"

namespace {

int32_t One() { return 1; }

}  // namespace

#ifdef ZRT_WITHOUT_ENTRY

extern "C" __attribute__((visibility("default"))) int32_t NotAPluginEntry() { return One(); }

#else

namespace {

REALmethodDefinition gMethods[] = {
    {reinterpret_cast<void (*)(void)>(One), nullptr, "OneZRT() as integer", 4},
    {reinterpret_cast<void (*)(void)>(One), nullptr, "BrokenZRT(s as strin) as integer", 4},
    {nullptr, nullptr, "NoFunctionZRT() as integer", 4},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(ResolverProc resolver) {
  auto register_method = reinterpret_cast<PluginRegisterMethodProc>(resolver("PluginRegisterMethod"));
  if (register_method == nullptr) return;
  for (REALmethodDefinition& row : gMethods) register_method(&row);
}

#endif
