// Plain models of the URL component codec, written for clarity rather than speed:
// one byte at a time, the kept sets spelled as text. An empty result stands for the
// plug-in's nil; the strict decoder's refusal is nullopt.
#ifndef ZRV_TESTS_REFERENCE_URL_COMPONENT_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_URL_COMPONENT_REFERENCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::reference {

// The bytes each form keeps beside the letters and digits, and whether it writes
// a space as "+".
inline std::string_view UrlComponentKept(int32_t form) {
  switch (form) {
    case 0: return "-._~";
    case 1: return "-._~!'()*";
    case 2: return "*-._";
    default: return "-._";
  }
}
inline bool UrlComponentSpaceAsPlus(int32_t form) { return form == 2 || form == 3; }

inline std::string UrlComponentEncode(std::string_view in, int32_t form) {
  if (form < 0 || form > 3) return {};
  static constexpr char kUpperDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alphanumeric || (c != 0 && UrlComponentKept(form).find(ch) != std::string_view::npos)) {
      out += ch;
    } else if (c == ' ' && UrlComponentSpaceAsPlus(form)) {
      out += '+';
    } else {
      out += {'%', kUpperDigits[c >> 4], kUpperDigits[c & 15]};
    }
  }
  return out;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The offset of the first "%" that two hex digits do not follow, or -1.
inline int64_t UrlMalformedOffset(std::string_view in) {
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') continue;
    if (i + 2 >= in.size() || HexValue(in[i + 1]) < 0 || HexValue(in[i + 2]) < 0) return static_cast<int64_t>(i);
    i += 2;
  }
  return -1;
}

inline std::optional<std::string> UrlStrictDecode(std::string_view in, bool plus_is_space) {
  if (UrlMalformedOffset(in) >= 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      i += 2;
    } else {
      out += plus_is_space && in[i] == '+' ? ' ' : in[i];
    }
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_URL_COMPONENT_REFERENCE_H_
