// The host's own conversions, offered to host programs as they are: a string in
// UTF-16 or in UTF-8, whatever encoding it carried. The result is what the host's
// conversion gives, so an empty string stays an empty string rather than nil.
#ifndef ZRV_PLUGIN_TEXTFORMAT_PLAIN_CONVERSIONS_H_
#define ZRV_PLUGIN_TEXTFORMAT_PLAIN_CONVERSIONS_H_

#include "rb_plugin_interface.h"

// "UnicodeStringZRV(s as string) as string": the host's UTF-16 conversion of s;
// nil for nil or when the host cannot convert.
REALstringStruct* RBUnicodeString(REALstringStruct* s);
// "NativeStringZRV(s as string) as string": the host's UTF-8 conversion of s; nil
// for nil or when the host cannot convert.
REALstringStruct* RBNativeString(REALstringStruct* s);

#endif  // ZRV_PLUGIN_TEXTFORMAT_PLAIN_CONVERSIONS_H_
