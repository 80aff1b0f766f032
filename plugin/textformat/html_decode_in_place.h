// The HTML decoder on UTF-8 read in place (see html_in_place.h): the characters
// of the UTF-16 way, written as UTF-8 straight from the stored bytes.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_DECODE_IN_PLACE_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_DECODE_IN_PLACE_H_

#include <cstddef>

#include "textformat/html_in_place.h"

namespace zrv::html {

// DecodeInPlace(in, n, asciiOnly)
// DecodingToHTML of the `n` stored bytes at `in` of a string tagged UTF-8 (or
// ASCII, with `asciiOnly`), with the result the UTF-16 way gives it; or the word
// to hand the string over to that way (see html_in_place.h).
InPlaceResult DecodeInPlace(const unsigned char* in, size_t n, bool asciiOnly);

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_DECODE_IN_PLACE_H_
