/*
 * Connects the plug-in to a host: host state is replaced first, because registration already goes
 * through the new resolver.
 */
#include "entry/plugin_main.h"

#include <cstdlib>
#include <ctime>

#include "entry/function_table.h"
#include "frame/host_interface.h"

namespace {

// The plug-in interface version this plug-in speaks.
constexpr int32_t kPluginInterfaceVersion = 9;

}  // namespace

void PluginEntry() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // Iterates by reference: the address passed must be the table row's, not a loop copy's.
  for (REALmethodDefinition& row : globalMethods) REALRegisterMethod(&row);
}

extern "C" void REALPluginMain(ResolverProc resolver) {
  gResolver = resolver;
  ForgetHostEntries();
  // Cleared first, so that no earlier host's number survives when the entry is missing.
  rbversion_rbversion = 0.0;
  if (resolver == nullptr) return;
  if (auto announce = reinterpret_cast<RegisterPluginVersionProc>(resolver("RegisterPluginVersion"))) {
    announce(kPluginInterfaceVersion);
  }
  if (auto version = reinterpret_cast<REALGetRBVersionProc>(resolver("REALGetRBVersion"))) {
    rbversion_rbversion = version();
  }
  PluginEntry();
}
