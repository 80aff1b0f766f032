// Unicode byte-order marks at the start of data.
//
// One numbering of kinds serves both functions: 1 UTF-8 (EF BB BF), 3 UTF-16
// big-endian (FE FF), 4 UTF-16 little-endian (FF FE), 6 UTF-32 big-endian
// (00 00 FE FF), 7 UTF-32 little-endian (FF FE 00 00), and 0 for no mark. Kinds 2
// and 5 are produced as 4 and 7 and never detected. Detection reads the stored bytes
// whatever encoding the string carries and tries the four-byte marks first, so data
// that begins FF FE 00 00 is UTF-32 little-endian even when it could be UTF-16
// little-endian text starting with U+0000. Nothing is kept between calls.
#ifndef ZRV_PLUGIN_TEXTFORMAT_BYTE_ORDER_MARKS_H_
#define ZRV_PLUGIN_TEXTFORMAT_BYTE_ORDER_MARKS_H_

#include <cstdint>

#include "rb_plugin_interface.h"

// DetectUnicodeMarkers(s)
// "DetectUnicodeMarkersZRV(s as string) as integer": the kind of mark the stored
// bytes of `s` begin with (0, 1, 3, 4, 6 or 7); 0 for nil and for data shorter
// than any mark it could begin.
// Example: FF FE 41 00 gives 4; FF FE 00 00 gives 7; FF FE 00 41 gives 4.
int32_t DetectUnicodeMarkers(REALstringStruct* s);

// GetUnicodeMarkers(kind)
// "GetUnicodeMarkersZRV(kind as integer) as string": the mark of `kind` (1 to 7) as
// a new string, nil for any other kind. Kind 1 gives the UTF-8 string EF BB BF. The
// others hand the mark's bytes to the host as UTF-16 (kinds 2 to 4) or UTF-32
// (kinds 5 to 7) text in machine order and give the host's UTF-8 conversion of it:
// kind 7 reads as U+FEFF, kind 4 as U+FEFF, kind 3 as U+FFFE, and kind 6, no
// Unicode scalar as a 32-bit unit, as U+FFFD.
REALstringStruct* GetUnicodeMarkers(int32_t kind);

#endif  // ZRV_PLUGIN_TEXTFORMAT_BYTE_ORDER_MARKS_H_
