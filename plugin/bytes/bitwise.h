// Bitwise combination of two byte strings.
//
// The stored bytes of the first string (the data) meet the stored bytes of the
// second (the key) position by position, the key repeated from its start as often as
// the data needs: result byte i is data[i] OP key[i mod m], where m is the key's
// length. A key longer than the data is used only up to the data's length; a key of
// no bytes acts as the single zero byte that follows every string's content. The
// result always has the data's length and is raw bytes (EncodingNone), whatever
// encodings the two strings carry. The index-mixing variant also folds the low 8
// bits of each position into the exclusive or, so its pattern repeats every 256
// bytes independently of the key. Nothing here keeps state between calls, and no
// byte past the end of either string is read.
#ifndef ZRV_PLUGIN_BYTES_BITWISE_H_
#define ZRV_PLUGIN_BYTES_BITWISE_H_

#include <cstdint>

#include "rb_plugin_interface.h"

// BitwiseScratchSize(n)
// The working buffer for n data bytes: n plus five spare bytes, or 0 when that
// passes 2^31 - 1 (or n is negative). The four functions below give nil for such
// data before they read a byte of it.
int32_t BitwiseScratchSize(int32_t n);

// StringAND(a, b)
// "StringANDZRV(a as string,b as string) as string": a[i] AND b[i mod m], raw bytes.
// Nil when either string is nil, for an empty `a` (whatever the key), for data
// within five bytes of 2^31 and when memory is short. An empty key gives zeros.
// Example: FF FF FF FF FF with the key 0F F0 gives 0F F0 0F F0 0F.
REALstringStruct* StringAND(REALstringStruct* a, REALstringStruct* b);

// StringOR(a, b)
// "StringORZRV(a as string,b as string) as string": a[i] OR b[i mod m], raw bytes;
// nil as for StringAND. An empty key gives a copy of the data.
// Example: seven bytes 00 with the key 01 02 03 give 01 02 03 01 02 03 01.
REALstringStruct* StringOR(REALstringStruct* a, REALstringStruct* b);

// StringXOR(a, b)
// "StringXORZRV(a as string,b as string) as string": a[i] XOR b[i mod m], raw
// bytes; nil as for StringAND. Applied twice with the same key it gives the data
// back; an empty key gives a copy of the data.
// Example: "abc" with the key 20 gives "ABC".
REALstringStruct* StringXOR(REALstringStruct* a, REALstringStruct* b);

// StringXOR2(a, b)
// "StringXOR2ZRV(a as string,b as string) as string": a[i] XOR (i mod 256) XOR
// b[i mod m], raw bytes; nil as for StringAND. Its own inverse with the same key.
// Example: 41 41 41 41 with the key 00 gives 41 40 43 42.
REALstringStruct* StringXOR2(REALstringStruct* a, REALstringStruct* b);

#endif  // ZRV_PLUGIN_BYTES_BITWISE_H_
