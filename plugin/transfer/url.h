// Percent-encoding of byte strings for URLs and form data.
//
// The encoder writes the letters, the digits and the six characters ! * - . @ _
// as themselves and every other byte as "%" and its two upper-case hex digits; the
// space and the plus sign follow the options (their two lowest bits): 0 and 3
// write "%20" and "+", 1 writes "+" and "%2B" (form data), 2 writes "%20" and
// "%2B". There are no lines and no length limit beyond the string range. The
// decoder takes "%" and the two characters after it as one byte, counting any
// non-digit as 0 (so it never rejects anything and never reads past the text), and
// with options bit 0 set turns "+" into a space; every other byte passes as it is.
// Both directions work on the stored bytes, so UTF-8 text is encoded byte by byte.
#ifndef ZRV_PLUGIN_TRANSFER_URL_H_
#define ZRV_PLUGIN_TRANSFER_URL_H_

#include <array>
#include <cstdint>

#include "rb_plugin_interface.h"

// The text the encoder writes for a byte below 128: the byte itself (length 1) or
// "%" and its two hex digits (length 3). `text[3]` is always zero, so a row can be
// copied as one four-byte block.
struct EscapeText {
  char text[4];
  uint8_t length;
};

// One row per byte value 0..127. Rows 32 (space) and 43 (plus sign) are rewritten
// from the options at the start of every encoding call and keep the last call's
// choice until the next one; every other row is fixed.
extern std::array<EscapeText, 128> escapechars;

namespace zrv {

// The encoder's working buffer for `length` input bytes: three characters per byte
// and ten spare bytes (the last four-byte row copy lands in them), or -1 when that
// would pass the signed 32-bit range.
constexpr int64_t UrlEncodingBufferBytes(int32_t length) {
  const int64_t bytes = 3 * int64_t{length} + 10;
  return bytes > INT32_MAX ? -1 : bytes;
}

}  // namespace zrv

// EncodingToURL1(s)
// "EncodingToURLZRV(s as string) as string": EncodingToURL2(s, 0).
REALstringStruct* EncodingToURL1(REALstringStruct* s);

// EncodingToURL2(s, options)
// "EncodingToURLZRV(s as string, options as integer) as string": the stored bytes
// of `s` percent-encoded, tagged EncodingASCII. Only `options & 3` counts (see the
// top of this file). Nil for a nil or empty `s`, when 3 * length + 10 passes the
// signed 32-bit range, and when memory is short.
// Example: "a b+c" gives "a%20b+c" (options 0), "a+b%2Bc" (1), "a%20b%2Bc" (2).
REALstringStruct* EncodingToURL2(REALstringStruct* s, int32_t options);

// DecodingToURL1(s)
// "DecodingFromURLZRV(s as string) as string": DecodingToURL2(s, 0).
REALstringStruct* DecodingToURL1(REALstringStruct* s);

// DecodingToURL2(s, options)
// "DecodingFromURLZRV(s as string, options as integer) as string": the bytes of a
// percent-encoded `s`, as raw bytes (EncodingNone). Each "%" takes the next two
// characters as digits, a non-digit or a missing character counting as 0; "+"
// becomes a space when `options & 1`. Nil for a nil or empty `s` and when memory is
// short.
// Example: "%41%62" gives "Ab"; "%%41" gives 04 "1"; a lone "%" gives 00.
REALstringStruct* DecodingToURL2(REALstringStruct* s, int32_t options);

#endif  // ZRV_PLUGIN_TRANSFER_URL_H_
