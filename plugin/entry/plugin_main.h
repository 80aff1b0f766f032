// The plug-in's entry.
//
// The host calls `REALPluginMain` once at load with its resolver. The entry keeps the
// resolver, announces interface version 9, reads the host's version number and calls
// `PluginEntry`, which seeds the standard random generator with the calendar time
// and registers the rows of the function table in table order.
#ifndef ZRV_PLUGIN_ENTRY_PLUGIN_MAIN_H_
#define ZRV_PLUGIN_ENTRY_PLUGIN_MAIN_H_

#include "frame/host_state.h"
#include "rb_plugin_interface.h"

// Seeds the random generator and registers every row of the function table.
void PluginEntry();

extern "C" __attribute__((visibility("default"))) void REALPluginMain(ResolverProc resolver);

#endif  // ZRV_PLUGIN_ENTRY_PLUGIN_MAIN_H_
