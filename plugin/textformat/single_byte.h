// Text in the single-byte character sets Windows-1252 and ISO 8859-1.
//
// Each set is a table of 256 UTF-16 units, one per byte value. Decoding maps every
// stored byte of a string to its unit, whatever encoding the string carries, so the
// result has exactly one character per input byte; the bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) hold 0 and decode to NUL.
// Encoding asks the host for the string's UTF-16 form and writes, for each unit, the
// smallest byte whose table entry is that unit; a unit the set cannot hold is
// dropped without a replacement. So U+0000 becomes 0x00 and no undefined byte is
// ever written. Encoders give raw bytes (EncodingNone), decoders UTF-8 text. Nothing
// is kept between calls.
#ifndef ZRV_PLUGIN_TEXTFORMAT_SINGLE_BYTE_H_
#define ZRV_PLUGIN_TEXTFORMAT_SINGLE_BYTE_H_

#include "rb_plugin_interface.h"

// The unit each byte stands for, after the Unicode Consortium's mapping of code page
// 1252; the five undefined bytes hold 0.
extern const unsigned short escapecharsCP1252[256];
// ISO 8859-1: byte b stands for the unit b.
extern const unsigned short escapecharsISO8859[256];

// EncodingTo(s, table)
// The UTF-16 units of `s` (in the host's conversion, no byte-order mark handling)
// as the bytes of `table`, tagged EncodingNone. Units without a byte are dropped.
// Nil for nil, for an empty string, when the host cannot convert, when no unit had
// a byte and when memory is short. `table` must hold 256 entries.
// Example with escapecharsCP1252: "a€b" gives 61 80 62.
REALstringStruct* EncodingTo(REALstringStruct* s, const unsigned short* table);

// DecodingTo(s, table)
// The stored bytes of `s`, each read as the unit `table` gives it, as UTF-8 text.
// Nil for nil, for an empty string and when memory is short.
// Example with escapecharsISO8859: the bytes C3 A9 give "Ã©".
REALstringStruct* DecodingTo(REALstringStruct* s, const unsigned short* table);

// "EncodingToCP1252ZRV(s as string) as string"
REALstringStruct* EncodingToCP1252(REALstringStruct* s);
// "DecodingFromCP1252ZRV(s as string) as string"
REALstringStruct* DecodingToCP1252(REALstringStruct* s);
// "EncodingToISO8859ZRV(s as string) as string"
REALstringStruct* EncodingToISO8859(REALstringStruct* s);
// "DecodingFromISO8859ZRV(s as string) as string"
REALstringStruct* DecodingToISO8859(REALstringStruct* s);

#endif  // ZRV_PLUGIN_TEXTFORMAT_SINGLE_BYTE_H_
