// Byte-string utilities: counting, comparing, testing, replacing, concatenating and
// making random byte strings.
//
// These functions look at the stored bytes of their host string arguments and ignore
// the encodings, with one exception: the character comparison of two strings whose
// encodings differ compares their UTF-8 forms. A nil argument reads as a string of
// no bytes. String results are built with `REALBuildUnicodeString`, so an empty
// result is nil. Nothing here raises an exception or keeps state between calls; the
// random strings draw from the standard generator, which the plug-in seeds once at
// load and never again.
#ifndef ZRV_PLUGIN_BYTES_BYTE_UTILITIES_H_
#define ZRV_PLUGIN_BYTES_BYTE_UTILITIES_H_

#include <cstddef>
#include <cstdint>

#include "rb_plugin_interface.h"

// CountOccurancesZRV(s, find)
// "CountOccurancesZRV(s as string, find as string) as integer": how often the bytes
// of `find` occur in the stored bytes of `s`, without overlap: after a match the
// scan resumes at the first byte after it. Bytes compare exactly. 0 for a nil or
// empty `find` and when `s` is shorter than `find`.
// Example: "aaaa" with "aa" gives 2; "abababa" with "aba" gives 2.
int32_t CountOccurancesZRV(REALstringStruct* s, REALstringStruct* find);

// ReplaceNonPrintableCharactersZRV(s, replacevalue)
// "ReplaceNonPrintableCharactersZRV(s as string, replacevalue as integer=46) as
// string": the stored bytes of `s` with every byte outside 0x20..0x7F (0x7F itself
// stays) replaced by the low 8 bits of `replacevalue`, tagged EncodingASCII whatever
// the input carried. Nil for a nil or empty `s` and when memory is short.
// Example: 41 09 7F 80 with 46 gives 41 2E 7F 2E.
REALstringStruct* ReplaceNonPrintableCharactersZRV(REALstringStruct* s, int32_t replacevalue);

// StrCompBytesZRV(a, b)
// "StrCompBytesZRV(a as string, b as string) as integer": -1, 0 or 1 as the stored
// bytes of `a` sort before, equal or after those of `b`, bytes compared as unsigned
// values. Where one string is a prefix of the other, the shorter sorts first. Nil
// and empty are equal.
// Example: "ab" against "abc" gives -1; C3 against 41 gives 1.
int32_t StrCompBytesZRV(REALstringStruct* a, REALstringStruct* b);

// StrCompCharsZRV(a, b)
// "StrCompCharactersZRV(a as string, b as string) as integer": as `StrCompBytesZRV`
// when both strings carry the same encoding; otherwise the UTF-8 forms of the two
// texts are compared the same way, which orders them by code point. A text the host
// cannot convert compares as empty.
// Example: "é" in UTF-8 against "é" in UTF-16 gives 0.
int32_t StrCompCharsZRV(REALstringStruct* a, REALstringStruct* b);

// RandomBytesStringZRV(Length, ASCII)
// "RandomBytesStringZRV(Length as integer, ASCII as boolean=false) as string":
// `Length` bytes from the standard generator, one `rand()` value per byte. With
// `ASCII` (any non-zero byte) each byte is 32 + r mod 96, so 0x20..0x7F, and the
// result is tagged EncodingASCII; otherwise each byte is the low 8 bits of r and the
// result is EncodingNone. Nil for a `Length` of 0 or less and when memory is short.
// The bytes are predictable from the load time: they are not for keys, tokens or
// passwords.
REALstringStruct* RandomBytesStringZRV(int32_t Length, uint8_t ASCII);

// IsASCIIString1(s)
// "IsASCIIStringZRV(s as string) as boolean": true when every stored byte of `s` is
// below 0x80. False for a nil or empty `s`.
bool IsASCIIString1(REALstringStruct* s);

// IsASCIIString2(s, mode)
// "IsASCIIStringZRV(s as string, mode as integer) as boolean": true when every
// stored byte of `s` passes the mode's rule: mode 0, below 0x80; mode 1, from 0x20 to
// 0x7F; mode 2, 0x20 or above (high bytes pass). Any other mode, and a nil or empty
// `s`, gives false.
// Example: E9 passes mode 2 and fails modes 0 and 1; a tab fails mode 1.
bool IsASCIIString2(REALstringStruct* s, int32_t mode);

// ConcatBinaryStringsZRV(a, b, c, d, e, f)
// The stored bytes of the six strings one after the other, nil counting as empty,
// tagged EncodingNone whatever the arguments carry. Nil when every argument is nil
// or empty, when the total passes the signed 32-bit range less 10 bytes of slack,
// and when memory is short. The host-visible forms below take two to six strings and
// give the same bytes as this function with nil in the missing places.
REALstringStruct* ConcatBinaryStringsZRV(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                         REALstringStruct* d, REALstringStruct* e, REALstringStruct* f);

// Whether a concatenation of `total` bytes can be made: its working buffer, the
// result and 10 bytes of slack, must stay within the signed 32-bit range.
constexpr bool ConcatenationFits(int64_t total) { return total >= 0 && total <= INT32_MAX - 10; }

// "ConcatBinaryStringsZRV(a as string, ..., f as string) as string" with six, five,
// four, three and two arguments.
REALstringStruct* ConcatBinaryStringsZRV6(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                          REALstringStruct* d, REALstringStruct* e, REALstringStruct* f);
REALstringStruct* ConcatBinaryStringsZRV5(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                          REALstringStruct* d, REALstringStruct* e);
REALstringStruct* ConcatBinaryStringsZRV4(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                          REALstringStruct* d);
REALstringStruct* ConcatBinaryStringsZRV3(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c);
REALstringStruct* ConcatBinaryStringsZRV2(REALstringStruct* a, REALstringStruct* b);

#endif  // ZRV_PLUGIN_BYTES_BYTE_UTILITIES_H_
