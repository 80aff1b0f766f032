// Plain models of the byte-string utilities, one byte at a time and written for
// clarity rather than speed. The tests compare the plug-in's scans, block-wise
// tests and copies against them. An empty string result stands for the plug-in's
// nil.
#ifndef ZRV_TESTS_REFERENCE_BYTE_UTILITIES_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_BYTE_UTILITIES_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zrv::reference {

// Tests every position in turn and resumes after each match, so matches never
// overlap.
inline int32_t CountOccurrences(std::string_view s, std::string_view find) {
  if (find.empty() || s.size() < find.size()) return 0;
  int32_t count = 0;
  size_t p = 0;
  while (p + find.size() <= s.size()) {
    if (s.compare(p, find.size(), find) == 0) {
      ++count;
      p += find.size();
    } else {
      ++p;
    }
  }
  return count;
}

inline std::string ReplaceNonPrintable(std::string_view s, int32_t replacevalue) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool printable = c >= 0x20 && c <= 0x7F;
    out += printable ? ch : static_cast<char>(replacevalue & 0xFF);
  }
  return out;
}

// Each string followed by one zero byte, compared up to and including the
// shorter one's zero; past that, the shorter string is the lesser.
inline int32_t CompareBytes(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i <= common; ++i) {
    const int x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const int y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The three rules of the ASCII test by mode; any other mode accepts nothing.
inline bool IsAscii(std::string_view s, int32_t mode) {
  if (s.empty()) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (mode) {
      case 0:
        if (c >= 128) return false;
        break;
      case 1:
        if (c < 32 || c > 127) return false;
        break;
      case 2:
        if (c < 32) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

inline std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_BYTE_UTILITIES_REFERENCE_H_
