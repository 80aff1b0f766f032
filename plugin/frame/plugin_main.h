// The plug-in's entry and its function table.
//
// The host calls `REALPluginMain` once at load with its resolver. The entry keeps the
// resolver, announces interface version 9, reads the host's version number and calls
// `PluginEntry`, which seeds the standard random generator with the calendar time
// and registers the rows of `globalMethods` in table order.
#ifndef ZRV_PLUGIN_FRAME_PLUGIN_MAIN_H_
#define ZRV_PLUGIN_FRAME_PLUGIN_MAIN_H_

#include "rb_plugin_interface.h"

// The host's resolver, kept for the life of the process; null before load.
extern ResolverProc gResolver;

// The host's version number from "REALGetRBVersion"; 0.0 when the host lacks that
// entry. From 2012.0 on, string contents are fetched as copies (`REALGetStringData`),
// below that by conversion.
extern double rbversion_rbversion;

// Seeds the random generator and registers every row of the function table.
void PluginEntry();

extern "C" __attribute__((visibility("default"))) void REALPluginMain(ResolverProc resolver);

#endif  // ZRV_PLUGIN_FRAME_PLUGIN_MAIN_H_
