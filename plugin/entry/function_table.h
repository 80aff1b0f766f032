// The function table: every host-visible function with the declaration host
// programs see, in registration order.
#ifndef ZRV_PLUGIN_ENTRY_FUNCTION_TABLE_H_
#define ZRV_PLUGIN_ENTRY_FUNCTION_TABLE_H_

#include <span>

#include "rb_plugin_interface.h"

// The rows handed to the host, one registration each, in table order. The host
// keeps the address of each row; the rows never change after load.
extern std::span<REALmethodDefinition> globalMethods;

#endif  // ZRV_PLUGIN_ENTRY_FUNCTION_TABLE_H_
