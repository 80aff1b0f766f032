// Digit tables shared by every family: the upper-case hex digit set that all hex
// output uses (high nibble first), the two digits of each byte value, the value of
// each byte read as a hex digit in either case, and the two decimal digits of each
// value below 100.
#ifndef ZRV_PLUGIN_COMMON_DIGITS_H_
#define ZRV_PLUGIN_COMMON_DIGITS_H_

#include <array>
#include <cstddef>
#include <cstdint>

// The digit set: the digit for nibble value v is khex[v]. `hexzeichen` is the name
// the plain hex encoder knows it by; both name the same text.
inline constexpr char khex[17] = "0123456789ABCDEF";
inline constexpr const char (&hexzeichen)[17] = khex;

namespace zrv {

// The two digits of every byte value, high nibble first: kHexPairs[0xA5] is "A5".
// Derived from the digit set, so the two cannot disagree.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
  std::array<std::array<char, 2>, 256> pairs{};
  for (int b = 0; b < 256; ++b) {
    pairs[static_cast<size_t>(b)] = {khex[b >> 4], khex[b & 15]};
  }
  return pairs;
}
inline constexpr std::array<std::array<char, 2>, 256> kHexPairs = MakeHexPairs();
static_assert(kHexPairs[0x00][0] == '0' && kHexPairs[0x00][1] == '0');
static_assert(kHexPairs[0x5A][0] == '5' && kHexPairs[0x5A][1] == 'A');
static_assert(kHexPairs[0xFF][0] == 'F' && kHexPairs[0xFF][1] == 'F');

// The value of every byte read as a hex digit, for both cases of the letters; a
// byte that is no digit maps to kNotAHexDigit. Masking with 0x0F turns that marker
// into 0, which is what the lenient decoders make of a non-digit.
inline constexpr uint8_t kNotAHexDigit = 0x10;
constexpr std::array<uint8_t, 256> MakeHexDigitValues() {
  std::array<uint8_t, 256> values{};
  for (auto& v : values) v = kNotAHexDigit;
  for (uint8_t v = 0; v < 16; ++v) {
    const auto digit = static_cast<unsigned char>(khex[v]);
    values[digit] = v;
    if (digit >= 'A') values[static_cast<size_t>(digit - 'A' + 'a')] = v;
  }
  return values;
}
inline constexpr std::array<uint8_t, 256> kHexDigitValues = MakeHexDigitValues();
static_assert(kHexDigitValues['0'] == 0 && kHexDigitValues['9'] == 9);
static_assert(kHexDigitValues['A'] == 10 && kHexDigitValues['f'] == 15);
static_assert(kHexDigitValues['G'] == kNotAHexDigit && kHexDigitValues[' '] == kNotAHexDigit);

// The digit value of `c`, or 0 when `c` is no hex digit.
constexpr uint8_t LenientHexDigitValue(unsigned char c) { return kHexDigitValues[c] & 0x0F; }

// The two decimal digits of every value below 100: kDecimalPairs[7] is "07".
constexpr std::array<std::array<char, 2>, 100> MakeDecimalPairs() {
  std::array<std::array<char, 2>, 100> pairs{};
  for (int v = 0; v < 100; ++v) {
    pairs[static_cast<size_t>(v)] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  }
  return pairs;
}
inline constexpr std::array<std::array<char, 2>, 100> kDecimalPairs = MakeDecimalPairs();
static_assert(kDecimalPairs[7][0] == '0' && kDecimalPairs[7][1] == '7');
static_assert(kDecimalPairs[99][0] == '9' && kDecimalPairs[99][1] == '9');

}  // namespace zrv

#endif  // ZRV_PLUGIN_COMMON_DIGITS_H_
