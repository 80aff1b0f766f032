/*
 * Entry points that escape a host string for HTML, unescape it, and test whether it is already
 * plain; the conversions try a pass over the stored bytes first, while the test only scans them.
 */
#include "textformat/html_entities.h"

#include <cstddef>
#include <cstdint>

#include "frame/host_interface.h"
#include "textformat/html_decode_in_place.h"
#include "textformat/html_encode_in_place.h"
#include "textformat/html_entities_kernels.h"
#include "textformat/html_in_place.h"
#include "textformat/html_utf16.h"

// Text tagged UTF-8 or ASCII is read in place; the rest, and whatever the
// in-place ways hand over, takes the UTF-16 way.

REALstringStruct* EncodingToHTML(REALstringStruct* s) {
  if (const zrv::html::InPlaceText text = zrv::html::ReadInPlace(s); text.ok) {
    const zrv::html::InPlaceResult direct = zrv::html::EncodeInPlace(text.bytes, text.count, text.asciiOnly);
    // Only `handOver` leads to the second way: a null `string` without it is returned as the
    // result.
    if (!direct.handOver) return direct.string;
  }
  return zrv::html::EncodeUtf16(s);
}

REALstringStruct* DecodingToHTML(REALstringStruct* s) {
  if (const zrv::html::InPlaceText text = zrv::html::ReadInPlace(s); text.ok) {
    const zrv::html::InPlaceResult direct = zrv::html::DecodeInPlace(text.bytes, text.count, text.asciiOnly);
    if (!direct.handOver) return direct.string;
  }
  return zrv::html::DecodeUtf16(s);
}

bool StringIsHTMLready(REALstringStruct* s) {
  if (s == nullptr) return true;
  const uint32_t encoding = REALGetStringEncoding(s);
  // In these four encodings a byte below 0x80 is the ASCII character, so testing single bytes is
  // enough.
  if (encoding != EncodingMacRoman && encoding != EncodingWindowsLatin1 && encoding != EncodingASCII &&
      encoding != EncodingUTF8) {
    return false;
  }
  const StoredBytes bytes = ReadStoredBytes(s);
  // Leaving here also keeps a negative length from becoming a huge `size_t` below.
  if (bytes.length <= 0) return true;
  return zrv::html::ChosenHtmlScanKernels().bytesReady(bytes.data, static_cast<size_t>(bytes.length));
}
