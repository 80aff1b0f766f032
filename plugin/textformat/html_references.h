// Reading and writing one character reference: the runs the decoder reads after
// an "&" and what they stand for, and the texts the encoder writes for a unit or
// a code point. The codecs' UTF-16 and in-place ways and the portable forms of
// their kernels share them, so every way reads and writes references alike.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_REFERENCES_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_REFERENCES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/digits.h"
#include "lowlevel/utf8_sequence.h"
#include "textformat/html_entity_table.h"

namespace zrv::html {

// ---------------------------------------------------------------------------------
// Writing.

// Writes "&#" and the decimal value of a unit of 128 or more (three to five
// digits) and ";"; returns the units written, at most 8.
inline size_t WriteDecimalReference(uint32_t unit, uint16_t* out) {
  out[0] = u'&';
  out[1] = u'#';
  const size_t digits = unit >= 10000 ? 5 : unit >= 1000 ? 4 : 3;
  uint32_t value = unit;
  for (size_t k = digits; k > 0; --k) {
    out[1 + k] = static_cast<uint16_t>(u'0' + value % 10);
    value /= 10;
  }
  out[2 + digits] = u';';
  return digits + 3;
}

// Writes the reference for a unit that is not plain ASCII; `out` has room for
// kTextUnits units, past the reference's own length. Returns the units written.
inline size_t WriteReference(uint16_t unit, uint16_t* out) {
  const uint8_t text = unit < kIndexedCodes ? kTextOfCode[unit] : kNoRow;
  if (text != kNoRow) {
    std::memcpy(out, kTexts.units[text], sizeof kTexts.units[text]);
    return kTexts.length[text];
  }
  return WriteDecimalReference(unit, out);
}

// Writes "&#" and the five decimal digits of a unit of 10000 or more and ";",
// always eight units, with no branch on the value.
inline void WriteFiveDigitReference(uint32_t unit, uint16_t* out) {
  const uint32_t first = unit / 10000;
  const uint32_t rest = unit - first * 10000;
  const uint32_t high = rest / 100;
  const uint32_t low = rest - high * 100;
  const uint16_t head[3] = {u'&', u'#', static_cast<uint16_t>(u'0' + first)};
  std::memcpy(out, head, sizeof head);
  std::memcpy(out + 3, kUnitPairs[high].data(), 4);
  std::memcpy(out + 5, kUnitPairs[low].data(), 4);
  out[7] = u';';
}

// The same as bytes: "&#", five digits and ";", always eight bytes.
inline void WriteFiveDigitReferenceBytes(uint32_t unit, unsigned char* out) {
  const uint32_t first = unit / 10000;
  const uint32_t rest = unit - first * 10000;
  const uint32_t high = rest / 100;
  const uint32_t low = rest - high * 100;
  out[0] = '&';
  out[1] = '#';
  out[2] = static_cast<unsigned char>('0' + first);
  std::memcpy(out + 3, zrv::kDecimalPairs[high].data(), 2);
  std::memcpy(out + 5, zrv::kDecimalPairs[low].data(), 2);
  out[7] = ';';
}

// Encodes any one unit at `out`, which has room for 16 units; returns the cursor
// past what it wrote.
inline uint16_t* EncodeAnyUnit(uint16_t unit, uint16_t* out) {
  if (unit < kNumberedFrom) {
    const uint16_t* text = kUnitTexts.units[unit];
    std::memcpy(out, text, 2 * kUnitTextUnits);
    return out + text[kLengthSlot];
  }
  WriteFiveDigitReference(unit, out);
  return out + 8;
}

// Writes the text for a code point at `out`, which has room for 32 bytes; returns
// the cursor past it. A code point past 0xFFFF is written as the references of
// its two surrogates.
inline unsigned char* EncodeCodePoint(uint32_t code, unsigned char* out) {
  if (code < kNumberedFrom) {
    std::memcpy(out, kByteTexts.bytes[code], kUnitTextUnits);
    return out + kByteTexts.bytes[code][kLengthSlot];
  }
  if (code <= 0xFFFF) {
    WriteFiveDigitReferenceBytes(code, out);
    return out + 8;
  }
  const uint32_t offset = code - 0x10000;
  WriteFiveDigitReferenceBytes(0xD800 + (offset >> 10), out);
  WriteFiveDigitReferenceBytes(0xDC00 + (offset & 0x3FF), out + 8);
  return out + 16;
}

// ---------------------------------------------------------------------------------
// Reading.

// The units after an "&": up to the next ";" or the end of the text, of which
// nine tell whether the run is too long.
struct Run {
  uint16_t units[16];
  size_t length;  // 9 for a run too long to be a reference
  bool closed;    // a ";" ends the run
  uint64_t key;   // the run packed as a name, or 0 when it holds a unit no name has
};

// The character a run of one to eight units stands for, as a code point: a unit,
// or for five decimal digits past 0xFFFF the character beyond the Basic
// Multilingual Plane they name; 0 when the run is no reference that decodes.
uint32_t RunValue(const Run& run);

// A decoded value as UTF-16 at `out`: one unit, or the surrogate pair of a value
// past 0xFFFF. Returns the units written.
inline size_t PutUnits(uint32_t value, uint16_t* out) {
  if (value <= 0xFFFF) {
    out[0] = static_cast<uint16_t>(value);
    return 1;
  }
  const uint32_t offset = value - 0x10000;
  out[0] = static_cast<uint16_t>(0xD800 + (offset >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 + (offset & 0x3FF));
  return 2;
}

// The character a run of one to eight units stands for, as one or two UTF-16
// units; 0 units when the run is no reference that decodes.
inline size_t DecodeRun(const Run& run, uint16_t* out) {
  const uint32_t value = RunValue(run);
  return value == 0 ? 0 : PutUnits(value, out);
}

// The value of a unit that is a decimal or hex digit.
inline uint32_t HexValue(uint16_t unit) { return unit < 0x100 ? zrv::kHexDigitValues[unit] : zrv::kNotAHexDigit; }

// What a reference decodes to: its value as RunValue gives it (0 when the "&"
// starts no reference that decodes) and the units it takes after its "&".
struct Decoded {
  uint32_t value;
  size_t taken;
};

// A decoded value as UTF-8 at `out`: a unit that is no surrogate, or a character
// past 0xFFFF. Returns the cursor past it.
inline unsigned char* PutUtf8(uint32_t value, unsigned char* out) {
  if (value < 0x80) {
    out[0] = static_cast<unsigned char>(value);
    return out + 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (value >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return out + 2;
  }
  if (value < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (value >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return out + 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (value >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
  return out + 4;
}

inline bool IsHighSurrogate(uint32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }

// UTF-8 read as the host reads it: one reader serves both (lowlevel/utf8_sequence.h).
using zrv::lowlevel::ReadUtf8Sequence;

// Encodes the character that starts at `p` (any byte), with `available` bytes from
// `p` on, at `out`, which has room for 32 bytes; returns the bytes read, 0 for a
// sequence that is not well-formed. A character outside the Basic Multilingual
// Plane becomes the two references of its surrogates, as the UTF-16 form writes it.
inline size_t EncodeCharacter(const unsigned char* p, size_t available, unsigned char*& out) {
  uint32_t code = p[0];
  size_t length = 1;
  if (code >= 0x80) {
    length = ReadUtf8Sequence(p, available, code);
    if (length == 0) return 0;
  }
  out = EncodeCodePoint(code, out);
  return length;
}

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_REFERENCES_H_
