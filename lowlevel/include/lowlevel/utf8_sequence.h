// Reading one multi-byte UTF-8 sequence, as both the plug-in and the host read UTF-8:
// well-formed only as the Unicode standard defines it (no overlong forms, no
// surrogates, nothing past U+10FFFF).
#ifndef ZRV_LOWLEVEL_UTF8_SEQUENCE_H_
#define ZRV_LOWLEVEL_UTF8_SEQUENCE_H_

#include <cstddef>
#include <cstdint>

namespace zrv::lowlevel {

// The length (2 to 4) of the well-formed UTF-8 sequence at `p`, whose first byte is
// 0x80 or more, with `available` bytes (1 or more) from `p` on, and its code point
// in `code`; 0 when the sequence is not well-formed: a stray continuation byte, a
// lead byte that starts nothing (C0, C1, F5-FF), a sequence cut short, an overlong
// form, a surrogate, a value past U+10FFFF. Reads no byte at or past `available`.
// E2 82 AC gives 3 and U+20AC; E0 82 AC (an overlong form) gives 0.
inline size_t ReadUtf8Sequence(const unsigned char* p, size_t available, uint32_t& code) {
  const uint32_t lead = p[0];
  const auto continues = [p](size_t k) { return (p[k] & 0xC0) == 0x80; };
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) {
    if (available < 2 || !continues(1)) return 0;
    code = (lead & 0x1F) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (lead < 0xF0) {
    if (available < 3 || !continues(1) || !continues(2)) return 0;
    const uint32_t value = (lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code = value;
    return 3;
  }
  if (lead < 0xF5) {
    if (available < 4 || !continues(1) || !continues(2) || !continues(3)) return 0;
    const uint32_t value = (lead & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    if (value < 0x10000 || value > 0x10FFFF) return 0;
    code = value;
    return 4;
  }
  return 0;
}

}  // namespace zrv::lowlevel

#endif  // ZRV_LOWLEVEL_UTF8_SEQUENCE_H_
