// What the plug-in keeps of the host that loaded it: the resolver through which
// every host entry is reached, and the host's version number. The entry sets both
// at load; the host-entry wrappers and the text views read them.
#ifndef ZRV_PLUGIN_FRAME_HOST_STATE_H_
#define ZRV_PLUGIN_FRAME_HOST_STATE_H_

#include "rb_plugin_interface.h"

// The host's resolver, kept for the life of the process; null before load.
extern ResolverProc gResolver;

// The host's version number from "REALGetRBVersion"; 0.0 when the host lacks that
// entry. From 2012.0 on, string contents are fetched as copies (`REALGetStringData`),
// below that by conversion.
extern double rbversion_rbversion;

#endif  // ZRV_PLUGIN_FRAME_HOST_STATE_H_
