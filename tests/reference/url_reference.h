// Plain models of the URL codec, written for clarity rather than speed: one byte at
// a time, std::string output, byte classes spelled as ranges rather than tables. The
// tests and the fuzzer compare the plug-in's fast paths against them. An empty
// result stands for the plug-in's nil. Inputs are expected to be small enough that
// no size limit applies.
#ifndef ZRV_TESTS_REFERENCE_URL_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_URL_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hex_reference.h"

namespace zrv::reference {

inline bool UrlWritesItself(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  return std::string_view("!*-.@_").find(static_cast<char>(c)) != std::string_view::npos;
}

inline std::string UrlEncode(std::string_view in, int32_t options) {
  const int mode = options & 3;
  std::string out;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' && mode == 1) {
      out += '+';
    } else if (c == '+' && (mode == 0 || mode == 3)) {
      out += '+';
    } else if (c != ' ' && c != '+' && UrlWritesItself(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

inline std::string UrlDecode(std::string_view in, int32_t options) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '%') {
      const int high = i + 1 < in.size() ? LenientDigitValue(static_cast<unsigned char>(in[i + 1])) : 0;
      const int low = i + 2 < in.size() ? LenientDigitValue(static_cast<unsigned char>(in[i + 2])) : 0;
      out += static_cast<char>(high * 16 + low);
      i += 3;
    } else if (c == '+' && (options & 1)) {
      out += ' ';
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_URL_REFERENCE_H_
