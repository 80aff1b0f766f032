// The inner loops of the hex codec: bytes to digit pairs and digit pairs back to
// bytes. Each has a portable form and vector forms (SSE2, AVX2, NEON); the forms
// of this process's CPU level (common/cpu_level.h) are chosen once, into the table
// ChosenHexKernels() gives. Every form gives the same bytes, and none reads or
// writes past the lengths it is given.
#ifndef ZRV_PLUGIN_TRANSFER_HEX_KERNELS_H_
#define ZRV_PLUGIN_TRANSFER_HEX_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace zrv {

// The layout of one line of a hex dump for `WriteDumpLines`: a line of `length`
// bytes whose digits are those of `bytes` input bytes, each byte of the line
// either digit `digit[p]` of the line (0 to 2 * bytes - 1) or, where `digit[p]`
// is kNotADigit, the text byte `text[p]`.
struct DumpLineLayout {
  static constexpr size_t kLongestLine = 128;
  static constexpr uint8_t kNotADigit = 0xFF;
  size_t bytes = 0;
  size_t length = 0;
  uint8_t digit[kLongestLine] = {};
  unsigned char text[kLongestLine] = {};
};

struct HexKernels {
  // Writes the two upper-case digits of each of the `length` bytes at `in` to
  // `out`, high nibble first: 2 * length bytes.
  void (*write_digits)(const unsigned char* in, size_t length, char* out);
  // The same digits, for a long text that leaves the cache before anyone reads it:
  // written with streaming stores, which skip reading each line of `out` into the
  // cache first, and fenced before it returns. Levels without streaming stores
  // (scalar, NEON) write through the cache all the same.
  void (*write_digits_streaming)(const unsigned char* in, size_t length, char* out);
  // Reads `count` pairs of characters at `digits` (2 * count bytes) and writes one
  // byte per pair to `out`, high nibble first. Digits of either case count; every
  // other character counts as 0.
  void (*read_pairs_leniently)(const unsigned char* digits, size_t count, unsigned char* out);
  // Writes the lines of whole input bytes from the start of `in` that the line
  // kernel takes, each `layout.length` bytes at `out`, and returns how many. It
  // takes none when the level has no such kernel (the scalar form takes none),
  // when a line holds more than 16 input bytes or is longer than kLongestLine, and
  // never a line whose 16-byte read would pass the end of the `length` bytes at
  // `in`. It may store up to 15 bytes past the last line it writes, which must be
  // room the caller owns.
  size_t (*write_dump_lines)(const unsigned char* in, size_t length, const DumpLineLayout& layout, char* out);
};

// The kernels of this process's CPU level, chosen on the first call.
const HexKernels& ChosenHexKernels();

// The table's kernels by name, for callers that use one of them.
inline void WriteHexDigits(const unsigned char* in, size_t length, char* out) {
  ChosenHexKernels().write_digits(in, length, out);
}
inline void WriteHexDigitsStreaming(const unsigned char* in, size_t length, char* out) {
  ChosenHexKernels().write_digits_streaming(in, length, out);
}
inline void ReadHexPairsLeniently(const unsigned char* digits, size_t count, unsigned char* out) {
  ChosenHexKernels().read_pairs_leniently(digits, count, out);
}
inline size_t WriteDumpLines(const unsigned char* in, size_t length, const DumpLineLayout& layout, char* out) {
  return ChosenHexKernels().write_dump_lines(in, length, layout, out);
}

}  // namespace zrv

#endif  // ZRV_PLUGIN_TRANSFER_HEX_KERNELS_H_
