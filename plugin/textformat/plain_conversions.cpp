/*
 * Converts strings through the host, answering nil before the call and handing the result on
 * unreleased.
 */
#include "textformat/plain_conversions.h"

#include "frame/host_interface.h"

REALstringStruct* RBUnicodeString(REALstringStruct* s) {
  return s != nullptr ? REALConvertString(s, EncodingUTF16) : nullptr;
}

REALstringStruct* RBNativeString(REALstringStruct* s) {
  return s != nullptr ? REALConvertString(s, EncodingUTF8) : nullptr;
}
