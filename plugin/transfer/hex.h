// Hexadecimal text of byte strings, plain and as a formatted dump.
//
// Every byte becomes two characters from the digit set "0123456789ABCDEF", high
// nibble first, so the text is always upper case and exactly twice as long as the
// bytes. The plain decoder reads the text two characters at a time, accepts both
// cases, counts any other character as the digit 0 and drops an odd last
// character. The dump cuts the digits into groups of `hexlen` characters (a group
// may split a byte), puts `linelen` groups on a line with a spacer between them and
// a prefix and suffix around each line, and completes the last line with a filler
// repeated from its first byte ("0" when none is given). No function here keeps
// state between calls. The digit tables below are shared with the URL and
// quoted-printable codecs, which write the same digits.
#ifndef ZRV_PLUGIN_TRANSFER_HEX_H_
#define ZRV_PLUGIN_TRANSFER_HEX_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "rb_plugin_interface.h"

// The digit set: the digit for nibble value v is khex[v]. `hexzeichen` is the name
// the plain encoder knows it by; both name the same text.
inline constexpr char khex[17] = "0123456789ABCDEF";
inline constexpr const char (&hexzeichen)[17] = khex;

namespace zrv::transfer {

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

}  // namespace zrv::transfer

// EncodingToHex(s)
// "EncodingToHexZRV(s as string) as string": the stored bytes of `s` as upper-case
// hex text, tagged EncodingASCII. Nil for a nil or empty `s`, for 2^30 bytes or
// more (the text would pass the signed 32-bit range) and when memory is short.
// Example: the bytes 00 FF 5A give "00FF5A".
REALstringStruct* EncodingToHex(REALstringStruct* s);

// DecodingToHex(s)
// "DecodingFromHexZRV(s as string) as string": the bytes written as hex text in
// `s`, as raw bytes (EncodingNone). Characters are read in pairs from the start;
// each non-digit counts as 0 and still takes its position, and an odd last
// character is dropped. Nil for nil or a text shorter than two characters.
// Example: "4a4B" gives 4A 4B; "41 42" gives 41 04.
REALstringStruct* DecodingToHex(REALstringStruct* s);

// Hexstring(input, hexlen, linelen, linestart, lineend, spacer, filler)
// "HexstringZRV(...)": a hex dump of the stored bytes of `input`, tagged
// EncodingASCII. Each line is `linestart`, then `linelen` groups of `hexlen` digits
// with `spacer` between two groups, then `lineend`; there are as many lines as the
// digits need, and the last one is completed with the bytes of `filler` repeated
// ("0" for a nil or empty filler). Nil string pieces count as empty. The text ends
// at the first zero byte any piece brings in. Nil when `hexlen` or `linelen` is 0
// or less, for a nil or empty input, when the digits with their filler tail or the
// dump would pass 2^31 - 1 bytes, and when memory is short.
// Example: bytes 41 42 43, hexlen 2, linelen 2, lineend CR LF, spacer " " give
// "41 42\r\n43 00\r\n".
REALstringStruct* Hexstring(REALstringStruct* input, int32_t hexlen, int32_t linelen,
                            REALstringStruct* linestart, REALstringStruct* lineend,
                            REALstringStruct* spacer, REALstringStruct* filler);

#endif  // ZRV_PLUGIN_TRANSFER_HEX_H_
