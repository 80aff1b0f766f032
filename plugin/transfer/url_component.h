// Percent-encoding of URL components in the forms the web uses, and a strict
// decoder that refuses what it cannot read.
//
// The encoder writes the UTF-8 bytes of a string with upper-case hex digits, every
// byte outside the form's kept set as "%XY":
//
//   form 0  RFC 3986 unreserved: A-Z a-z 0-9 - . _ ~          (PHP rawurlencode)
//   form 1  JavaScript encodeURIComponent: A-Z a-z 0-9 - . _ ~ ! ' ( ) *
//   form 2  HTML form encoding (application/x-www-form-urlencoded, as
//           URLSearchParams writes a value): A-Z a-z 0-9 * - . _, space as "+"
//   form 3  PHP urlencode: A-Z a-z 0-9 - . _, space as "+"
//
// The decoder reads "%" and two hex digits (either case) as one byte and, when
// asked, "+" as a space; a "%" that two hex digits do not follow makes the whole
// text unreadable (nil), and URLMalformedOffset tells where the first one is.
//
// Which bytes are read: text tagged UTF-8 and raw bytes (EncodingNone) as they are
// stored; text in any other encoding as the host's UTF-8 form of it. Raw bytes are
// taken as bytes, not as Mac OS Roman text, because percent-encoding is a byte
// transform: the decoder's raw result, encoded again, gives the same text back.
// For the same reason bytes that are not well-formed UTF-8 are encoded as they
// stand (as PHP's encoders do), in every form. A lone surrogate in UTF-16 text
// reaches the encoder as the host's U+FFFD (%EF%BF%BD), as URLSearchParams writes
// it; encodeURIComponent would throw, and a URL component has no use for a call
// that fails on text the host itself reads.
//
// Results: the encoder's text is tagged UTF-8 (it is ASCII), the decoder's bytes
// are raw (EncodingNone). Nothing is kept between calls.
#ifndef ZRV_PLUGIN_TRANSFER_URL_COMPONENT_H_
#define ZRV_PLUGIN_TRANSFER_URL_COMPONENT_H_

#include <cstdint>

#include "rb_plugin_interface.h"

namespace zrv {

// The number of component forms; forms are 0 to kUrlComponentForms - 1.
inline constexpr int32_t kUrlComponentForms = 4;

// The encoder's working buffer for `length` input bytes, or -1 when its text could
// pass the signed 32-bit range: three characters per byte, plus the kernels' slack.
int64_t UrlComponentBufferBytes(int64_t length);

}  // namespace zrv

// EncodingToURLComponent(s, form)
// "EncodingToURLComponentZRV(s as string, form as integer) as string": the bytes
// of `s` (see above) percent-encoded in `form`. Nil for a nil or empty `s`, for a
// form other than 0 to 3, when the text could pass 2^31 - 1 bytes (an input of
// more than 715,827,882 bytes), and when memory is short.
// Example: "a b~(é)" gives "a%20b~%28%C3%A9%29" (form 0), "a%20b~(%C3%A9)" (1),
// "a+b%7E%28%C3%A9%29" (2 and 3).
REALstringStruct* EncodingToURLComponent(REALstringStruct* s, int32_t form);

// DecodingToURLStrict(s, plusIsSpace)
// "DecodingFromURLStrictZRV(s as string, plusIsSpace as boolean) as string": the
// bytes that the percent-encoded `s` stands for, raw; "+" is a space when
// `plusIsSpace` is true (not 0) and itself otherwise, and an escaped "%2B" is
// always "+". Nil for nil, for empty, for text with a "%" that two hex digits do
// not follow, and when memory is short.
// Example: "caf%C3%A9+au+lait" with true gives the bytes of "café au lait";
// "100%" gives nil.
REALstringStruct* DecodingToURLStrict(REALstringStruct* s, uint8_t plusIsSpace);

// URLMalformedOffset(s)
// "URLMalformedOffsetZRV(s as string) as integer": the offset, counted in the
// bytes the decoder reads, of the first "%" that two hex digits do not follow; -1
// when there is none, for nil and for empty (and when the host cannot give the
// text's UTF-8 form).
// Example: "a%41%4g" gives 4; "a%41" gives -1.
int32_t URLMalformedOffset(REALstringStruct* s);

#endif  // ZRV_PLUGIN_TRANSFER_URL_COMPONENT_H_
