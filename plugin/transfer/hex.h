// Hexadecimal text of byte strings, plain and as a formatted dump.
//
// Every byte becomes two characters from the digit set "0123456789ABCDEF", high
// nibble first, so the text is always upper case and exactly twice as long as the
// bytes. The plain decoder reads the text two characters at a time, accepts both
// cases, counts any other character as the digit 0 and drops an odd last
// character. The dump cuts the digits into groups of `hexlen` characters (a group
// may split a byte), puts `linelen` groups on a line with a spacer between them and
// a prefix and suffix around each line, and completes the last line with a filler
// repeated from its first byte ("0" when none is given). No function here keeps
// state between calls.
#ifndef ZRV_PLUGIN_TRANSFER_HEX_H_
#define ZRV_PLUGIN_TRANSFER_HEX_H_

#include <cstdint>

#include "rb_plugin_interface.h"

namespace zrv {

// The length of the hex text of `byteCount` bytes, or -1 when it would pass the
// string range (2^30 bytes or more).
constexpr int64_t HexTextLength(int32_t byteCount) {
  return byteCount > INT32_MAX / 2 ? -1 : 2 * int64_t{byteCount};
}

// The sizes of one hex dump, in bytes.
struct HexDumpSizes {
  int64_t lineCount;
  int64_t streamLength;  // the digits and as much of the filler as the last line shows
  int64_t textLength;    // the dump, without its terminating zero byte
};
// The sizes of the dump of `inputLength` bytes with the given group and line
// lengths and the byte lengths of its pieces (`fillLength` is that of the filler in
// use, at least 1). False where the dump is nil: a non-positive `hexlen` or
// `linelen`, no input, or when the digits followed by the filler repeated once per
// digit position of a line, or the dump itself, would pass 2^31 - 1 bytes.
bool HexDumpSizesFor(int32_t inputLength, int32_t hexlen, int32_t linelen, int32_t fillLength,
                     int32_t startLength, int32_t endLength, int32_t spacerLength, HexDumpSizes* sizes);

}  // namespace zrv

// EncodingToHex(s)
// "EncodingToHexZRV(s as string) as string": the stored bytes of `s` as upper-case
// hex text, tagged EncodingASCII. Nil for a nil or empty `s`, for 2^30 bytes or
// more (the text would pass the signed 32-bit range) and when memory is short.
// Example: the bytes 00 FF 5A give "00FF5A".
REALstringStruct* EncodingToHex(REALstringStruct* s);

// DecodingToHex(s)
// "DecodingFromHexZRV(s as string) as string": the bytes written as hex text in
// `s`, as raw bytes (EncodingNone). Characters are read in pairs from the start;
// each non-digit counts as 0 and still takes its position, and an odd last
// character is dropped. Nil for nil or a text shorter than two characters.
// Example: "4a4B" gives 4A 4B; "41 42" gives 41 04.
REALstringStruct* DecodingToHex(REALstringStruct* s);

// Hexstring(input, hexlen, linelen, linestart, lineend, spacer, filler)
// "HexstringZRV(...)": a hex dump of the stored bytes of `input`, tagged
// EncodingASCII. Each line is `linestart`, then `linelen` groups of `hexlen` digits
// with `spacer` between two groups, then `lineend`; there are as many lines as the
// digits need, and the last one is completed with the bytes of `filler` repeated
// ("0" for a nil or empty filler). Nil string pieces count as empty. The text ends
// at the first zero byte any piece brings in. Nil when `hexlen` or `linelen` is 0
// or less, for a nil or empty input, when the digits with their filler tail or the
// dump would pass 2^31 - 1 bytes, and when memory is short.
// Example: bytes 41 42 43, hexlen 2, linelen 2, lineend CR LF, spacer " " give
// "41 42\r\n43 00\r\n".
REALstringStruct* Hexstring(REALstringStruct* input, int32_t hexlen, int32_t linelen,
                            REALstringStruct* linestart, REALstringStruct* lineend,
                            REALstringStruct* spacer, REALstringStruct* filler);

#endif  // ZRV_PLUGIN_TRANSFER_HEX_H_
