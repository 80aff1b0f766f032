// Plain models of the hex codec and the hex dump, written for clarity rather than
// speed: one byte at a time, std::string output, byte classes spelled as ranges
// rather than tables. The tests and the fuzzer compare the plug-in's fast paths
// against them. An empty result stands for the plug-in's nil. Inputs are expected to
// be small enough that no size limit applies.
#ifndef ZRV_TESTS_REFERENCE_HEX_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_HEX_REFERENCE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zrv::reference {

inline constexpr std::string_view kDigits = "0123456789ABCDEF";

// The value of a hex digit of either case, or -1.
inline int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
inline int LenientDigitValue(unsigned char c) {
  const int v = DigitValue(c);
  return v < 0 ? 0 : v;
}

inline std::string HexEncode(std::string_view in) {
  std::string out;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::string HexDecode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    const int v = LenientDigitValue(static_cast<unsigned char>(in[i])) * 16 +
                  LenientDigitValue(static_cast<unsigned char>(in[i + 1]));
    out += static_cast<char>(v);
  }
  return out;
}

// The hex dump; `filler` empty means the default "0". hexlen and linelen must be
// positive.
inline std::string HexDump(std::string_view in, int hexlen, int linelen, std::string_view linestart,
                           std::string_view lineend, std::string_view spacer,
                           std::string_view filler) {
  if (filler.empty()) filler = "0";
  const std::string digits = HexEncode(in);
  std::string out;
  size_t pos = 0;
  size_t filler_pos = 0;
  auto next_char = [&]() -> char {
    if (pos < digits.size()) return digits[pos++];
    ++pos;
    const char c = filler[filler_pos];
    filler_pos = (filler_pos + 1) % filler.size();
    return c;
  };
  while (pos < digits.size()) {
    out += linestart;
    for (int g = 0; g < linelen; ++g) {
      if (g > 0) out += spacer;
      for (int k = 0; k < hexlen; ++k) out += next_char();
    }
    out += lineend;
  }
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_HEX_REFERENCE_H_
