// Windows-1252 as browsers read and write it (the WHATWG Encoding standard's
// windows-1252).
//
// Every byte stands for one code point: 0x00-0x7F and 0xA0-0xFF for the code point
// of the same value, 0x80-0x9F for the characters Windows places there (0x80 the
// euro sign, 0x99 the trade mark sign, ...), and the five bytes the code page
// leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, for the C1 controls of their
// own value. So the decoder reads every byte string, and the encoder maps those
// controls back; U+0080 and the other C1 controls have no byte.
//
// The decoder reads the stored bytes of its argument, whatever encoding the string
// carries, and gives UTF-8 text. The encoder reads the text of its argument (text
// tagged UTF-8 as stored, any other, raw bytes included, as the host's UTF-8 form:
// raw bytes are Mac OS Roman text, as every text function reads them) and gives
// raw bytes. A character without a byte is dropped, written as "?", or written as
// the decimal reference "&#N;" (the standard's "html" error mode), as the caller
// chooses. Text that is not well-formed UTF-8 is read as the host reads it: each
// maximal subpart of a broken sequence is one U+FFFD, which has no byte. A lone
// surrogate of UTF-16 text reaches the encoder as the host's U+FFFD too, so the
// reference mode writes "&#65533;" for it (Python's codec would write the
// surrogate's own number, a reference no decoder turns back into text). Nothing is
// kept between calls.
#ifndef ZRV_PLUGIN_TEXTFORMAT_WINDOWS1252_H_
#define ZRV_PLUGIN_TEXTFORMAT_WINDOWS1252_H_

#include <cstdint>

#include "rb_plugin_interface.h"

namespace zrv {

// The length of the UTF-8 text that `length` bytes of Windows-1252 at `in` decode
// to (each byte gives 1, 2 or 3 bytes).
int64_t Windows1252Utf8Length(const unsigned char* in, int64_t length);

}  // namespace zrv

// DecodingToWindows1252(s)
// "DecodingFromWindows1252ZRV(s as string) as string": the stored bytes of `s`
// read as Windows-1252, as UTF-8 text. Nil for nil, for empty, when the text would
// pass 2^31 - 1 bytes, and when memory is short.
// Example: the bytes 80 41 81 E9 give "€A", U+0081, "é".
REALstringStruct* DecodingToWindows1252(REALstringStruct* s);

// EncodingToWindows1252(s, unmappable)
// "EncodingToWindows1252ZRV(s as string, unmappable as integer) as string": the
// text of `s` as Windows-1252 bytes, raw (EncodingNone); a character without a
// byte dropped (unmappable 0), as "?" (1) or as "&#N;" (2). Nil for nil, for
// empty, for another `unmappable`, when nothing is written, when the result would
// pass 2^31 - 1 bytes, when the host cannot give the text, and when memory is short.
// Example: "€ 1 αβ" gives 80 20 31 20 (0), 80 20 31 20 3F 3F (1), and the bytes of
// "\x80 1 &#945;&#946;" (2).
REALstringStruct* EncodingToWindows1252(REALstringStruct* s, int32_t unmappable);

#endif  // ZRV_PLUGIN_TEXTFORMAT_WINDOWS1252_H_
