// Result strings and host exceptions.
//
// Every function that returns text turns its bytes into a host string through
// `REALBuildUnicodeString`, which also settles the encoding the result carries:
// UTF-16 and UTF-32 units arrive in the host as UTF-8 strings, every other encoding
// id is set on the new string unchanged. An empty result is always nil.
#ifndef ZRV_PLUGIN_HOSTSTRING_RESULT_STRINGS_H_
#define ZRV_PLUGIN_HOSTSTRING_RESULT_STRINGS_H_

#include <cstdint>

#include "frame/memory_blocks.h"
#include "rb_plugin_interface.h"

// REALBuildUnicodeString(bytes, byteLength, encoding)
// A new host string with one reference for the caller, or nil.
// - nil bytes or byteLength <= 0: nil, without a host call.
// - EncodingUTF32: byteLength / 4 machine-order units (a partial last unit is
//   ignored) become UTF-16, a unit above U+FFFF as its surrogate pair, a unit above
//   U+10FFFF or a lone surrogate value as U+FFFD; the result is UTF-8.
// - EncodingUTF16: the bytes as they are, converted by the host to UTF-8.
// - any other id: the bytes as they are, tagged with that id, not validated.
REALstringStruct* REALBuildUnicodeString(const void* bytes, int32_t byteLength, uint32_t encoding);

// BuildResultFromBlock(block, byteLength, encoding)
// REALBuildUnicodeString of the first `byteLength` bytes of `block`, which it takes
// over and releases on every path (nil allowed). The block goes as soon as the host
// holds its own copy of the bytes, before the conversion to UTF-8 that a UTF-16
// result needs, so a large result never has its bytes in three places at once. The
// host sees the same calls in the same order.
REALstringStruct* BuildResultFromBlock(Handle block, int32_t byteLength, uint32_t encoding);

// RaiseException(className, message)
// Raises a host exception of the named class (a "NilObjectException" when the host
// does not know that class) with `message` as its "Message"; a nil or empty message
// sets "Message" to nil. Returns to the caller, who still returns a value.
void RaiseException(const char* className, const char* message);

#endif  // ZRV_PLUGIN_HOSTSTRING_RESULT_STRINGS_H_
