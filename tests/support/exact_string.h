// A stand-in host string whose heap block holds the lead byte and the content and
// nothing after: host strings always carry a zero byte past their content, so a
// read one byte too far goes unseen through the boundary, but on an ExactString
// AddressSanitizer stops it. For in-process calls only.
#ifndef ZRV_TESTS_SUPPORT_EXACT_STRING_H_
#define ZRV_TESTS_SUPPORT_EXACT_STRING_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "rb_plugin_interface.h"

namespace zrv::testing {

class ExactString {
 public:
  explicit ExactString(std::string_view bytes, uint32_t encoding = EncodingNone)
      : block_(static_cast<char*>(std::malloc(bytes.size() + 1))),
        s_{1, block_, encoding, static_cast<int32_t>(bytes.size())} {
    block_[0] = '\0';
    if (!bytes.empty()) std::memcpy(block_ + 1, bytes.data(), bytes.size());
  }
  ExactString(const ExactString&) = delete;
  ExactString& operator=(const ExactString&) = delete;
  ~ExactString() { std::free(block_); }
  REALstringStruct* get() { return &s_; }

 private:
  char* block_;
  REALstringStruct s_;
};

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_EXACT_STRING_H_
