// The inner loops of the Windows-1252 codec (textformat/windows1252.h): bytes to
// UTF-8 text, and UTF-8 text to bytes for as long as every character has one. Each
// kernel has a portable form and vector forms, chosen once per process by the CPU
// level (common/cpu_level.h); every form gives the same bytes, and none reads past
// the lengths it is given.
#ifndef ZRV_PLUGIN_TEXTFORMAT_WINDOWS1252_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_WINDOWS1252_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrv {

// The code point of each byte 0x80..0x9F; every other byte stands for the code
// point of its own value.
inline constexpr std::array<uint16_t, 32> kWindows1252C1 = {
#include "textformat/windows1252_table.inc"
};
static_assert(kWindows1252C1[0x00] == 0x20AC && kWindows1252C1[0x01] == 0x0081 && kWindows1252C1[0x1F] == 0x0178);

// Room the decoder needs past the 3 * length bytes of its longest output, and the
// encoder past the `length` bytes of its: the vector forms store whole vectors.
inline constexpr size_t kWindows1252Slack = 64;

// What the encoder writes for a character without a byte: nothing, "?", or (by its
// caller) a decimal reference.
inline constexpr int32_t kWindows1252Drop = 0;
inline constexpr int32_t kWindows1252QuestionMark = 1;
inline constexpr int32_t kWindows1252Reference = 2;

struct Windows1252Kernels {
  // Writes the UTF-8 form of each of the `length` bytes at `in` to `out` and
  // returns the bytes written. `out` must have room for 3 * length +
  // kWindows1252Slack bytes; the slack may be overwritten.
  size_t (*decode)(const unsigned char* in, size_t length, unsigned char* out);
  // Reads UTF-8 from the start of the `length` bytes at `in` and writes the byte of
  // each character. A character without a byte (a sequence that is not
  // well-formed UTF-8 is one U+FFFD, see ReadUtf8Character) is dropped when
  // `unmappable` is kWindows1252Drop and written as "?" when it is
  // kWindows1252QuestionMark; with kWindows1252Reference the kernel stops before
  // it. Returns the bytes written to `out` (which must have room for `length` +
  // kWindows1252Slack bytes: at most one byte is written per byte read) and sets
  // *consumed to the input bytes taken.
  size_t (*encode)(const unsigned char* in, size_t length, int32_t unmappable, unsigned char* out,
                   size_t* consumed);
};

// The kernels of this process's CPU level, chosen on first use.
const Windows1252Kernels& ChosenWindows1252Kernels();

// The portable forms, which every vector form must equal; for tests.
const Windows1252Kernels& ScalarWindows1252Kernels();

// One character of the UTF-8 at `in`, `available` (at least 1) bytes long: its code
// point and its length in bytes. A sequence that is not well-formed reads as
// U+FFFD over its maximal subpart (at least one byte): a lead byte and as many of
// the continuation bytes it allows as follow it, as the Unicode standard advises
// and the WHATWG decoder reads UTF-8.
struct Utf8Character {
  uint32_t code;
  size_t length;
};
Utf8Character ReadUtf8Character(const unsigned char* in, size_t available);

// The byte that stands for `code`, or -1 when none does.
int Windows1252ByteOf(uint32_t code);

}  // namespace zrv

#endif  // ZRV_PLUGIN_TEXTFORMAT_WINDOWS1252_KERNELS_H_
