#include "textformat/html_in_place.h"

#include <cstddef>
#include <cstdint>

#include "frame/host_interface.h"
#include "hoststring/result_strings.h"

namespace zrv::html {

InPlaceText ReadInPlace(REALstringStruct* s) {
  // A host without the conversion gives nil through the UTF-16 form; so must
  // this one.
  if (s == nullptr || !HostConvertsStrings()) return {};
  const uint32_t encoding = REALGetStringEncoding(s);
  if (encoding != EncodingUTF8 && encoding != EncodingASCII) return {};
  const StoredBytes stored = ReadStoredBytes(s);
  if (static_cast<size_t>(stored.length) >= kInPlaceLimit) return {};
  return {stored.data, static_cast<size_t>(stored.length), encoding == EncodingASCII, true};
}

}  // namespace zrv::html
