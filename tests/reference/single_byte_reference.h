// Plain models of the single-byte codecs, written for clarity rather than speed:
// the encoder walks all 256 entries of the table for every unit, the decoder looks
// each byte up and writes UTF-8 by hand. The tests compare the plug-in with them.
#ifndef ZRV_TESTS_REFERENCE_SINGLE_BYTE_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_SINGLE_BYTE_REFERENCE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utf8.h"

namespace zrv::reference {

using ByteTable = std::array<uint16_t, 256>;

// Windows-1252 as Python's codec defines it (-1 where it defines nothing).
inline constexpr std::array<int32_t, 256> kPythonCP1252 = {
#include "cp1252_python.inc"
};

// The table the plug-in should hold for Windows-1252: Python's units, 0 where
// Python defines none.
inline ByteTable CP1252Table() {
  ByteTable t{};
  for (size_t b = 0; b < 256; ++b) t[b] = kPythonCP1252[b] < 0 ? 0 : static_cast<uint16_t>(kPythonCP1252[b]);
  return t;
}

inline ByteTable ISO8859Table() {
  ByteTable t{};
  for (size_t b = 0; b < 256; ++b) t[b] = static_cast<uint16_t>(b);
  return t;
}

// The smallest byte whose entry is `unit`, found by the in-order walk; -1 for none.
inline int SmallestByteFor(const ByteTable& table, uint16_t unit) {
  for (int b = 0; b < 256; ++b) {
    if (table[static_cast<size_t>(b)] == unit) return b;
  }
  return -1;
}

inline std::string Encode(const ByteTable& table, const std::vector<uint16_t>& units) {
  std::string out;
  for (uint16_t u : units) {
    const int b = SmallestByteFor(table, u);
    if (b >= 0) out += static_cast<char>(b);
  }
  return out;
}

// The decoded text as UTF-8; the tables hold no surrogates.
inline std::string Decode(const ByteTable& table, std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, table[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_SINGLE_BYTE_REFERENCE_H_
