/*
 * Defines the shared host state with its values before load.
 */
#include "frame/host_state.h"

ResolverProc gResolver = nullptr;
double rbversion_rbversion = 0.0;
