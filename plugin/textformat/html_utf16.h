// The HTML codecs on the host's UTF-16 form of a string: the way that takes any
// text, whatever its encoding, and the one the ways that read UTF-8 in place hand
// a text over to when they cannot give its result exactly.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_UTF16_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_UTF16_H_

#include "rb_plugin_interface.h"

namespace zrv::html {

// EncodingToHTML on the UTF-16 form of `s`.
REALstringStruct* EncodeUtf16(REALstringStruct* s);

// DecodingToHTML on the UTF-16 form of `s`.
REALstringStruct* DecodeUtf16(REALstringStruct* s);

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_UTF16_H_
