// The UTF-8 bytes of a host string, for the functions that read text as UTF-8 bytes
// rather than through a text view: the stored bytes of a string tagged UTF-8 as they
// lie (well-formed or not), else the host's conversion to UTF-8, held until the
// object goes. Raw bytes (EncodingNone) are read as stored where the caller says
// so, else converted as the view would convert them. Nil, and a conversion the host
// refuses, give no bytes.
#ifndef ZRV_PLUGIN_HOSTSTRING_UTF8_BYTES_H_
#define ZRV_PLUGIN_HOSTSTRING_UTF8_BYTES_H_

#include <cstddef>
#include <cstdint>

#include "frame/host_interface.h"

namespace zrv {

class Utf8Bytes {
 public:
  enum class RawBytes { kAsStored, kConverted };

  Utf8Bytes(REALstringStruct* s, RawBytes raw) {
    if (s == nullptr) return;
    const uint32_t encoding = REALGetStringEncoding(s);
    if (encoding == EncodingUTF8 || (encoding == EncodingNone && raw == RawBytes::kAsStored)) {
      bytes_ = ReadStoredBytes(s);
      return;
    }
    converted_.reset(REALConvertString(s, EncodingUTF8));
    bytes_ = ReadStoredBytes(converted_.get());
  }
  Utf8Bytes(const Utf8Bytes&) = delete;
  Utf8Bytes& operator=(const Utf8Bytes&) = delete;

  const unsigned char* data() const { return bytes_.data; }
  size_t length() const { return static_cast<size_t>(bytes_.length); }

 private:
  ScopedHostString converted_;
  StoredBytes bytes_;
};

}  // namespace zrv

#endif  // ZRV_PLUGIN_HOSTSTRING_UTF8_BYTES_H_
