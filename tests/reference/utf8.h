// A code point written as UTF-8, for the models and the tests that build texts.
#ifndef ZRV_TESTS_REFERENCE_UTF8_H_
#define ZRV_TESTS_REFERENCE_UTF8_H_

#include <string>

namespace zrv::reference {

// Appends `c` (at most U+10FFFF; surrogates are written as they are) to `out`.
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `c` alone as UTF-8.
inline std::string Utf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_UTF8_H_
