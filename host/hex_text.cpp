/*
 * Converts bytes to hex text and back, and builds on the encoder to describe a string with its
 * encoding.
 */
#include "hex_text.h"

namespace zrv::host {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EncodeHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, 0xC3 would be negative and index outside the table; unsigned, it
    // yields 12 and 3.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
  return out;
}

std::optional<std::string> DecodeHex(std::string_view hex) {
  // An even size keeps hex[i + 1] in range below.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigitValue(hex[i]);
    const int low = HexDigitValue(hex[i + 1]);
    // Must precede the sum: "G1" would otherwise give -1 * 16 + 1 = -15.
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

std::string DescribeString(const StringRef& s) {
  // Keeps nil distinct from an empty string, which still shows its encoding.
  if (s.is_nil()) return "nil";
  return EncodingName(s.encoding()) + " " + EncodeHex(s.bytes());
}

}  // namespace zrv::host
