// The inner loops of the URL component codec (transfer/url_component.h): bytes to
// percent-encoded text in one of the component forms, and percent-encoded text back
// to bytes, refusing a "%" that two hex digits do not follow. Each kernel has a
// portable form and vector forms, chosen once per process by the CPU level
// (common/cpu_level.h); every form gives the same bytes, and none reads past the
// lengths it is given.
#ifndef ZRV_PLUGIN_TRANSFER_URL_COMPONENT_KERNELS_H_
#define ZRV_PLUGIN_TRANSFER_URL_COMPONENT_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrv {

// What an encoder writes for each byte value in one form.
struct UrlComponentForm {
  // The byte itself, "+" for a space, or "%" and the byte's two upper-case digits;
  // text[b][3] and the bytes past length[b] are zero, so a row can be copied as
  // one four-byte block.
  std::array<std::array<char, 4>, 256> text;
  std::array<uint8_t, 256> length;
  // Bit h of keptByLowNibble[l] is set when the byte 16 * h + l (h < 8) is written
  // as itself; bytes of 0x80 and up never are. The vector forms classify by it.
  std::array<uint8_t, 16> keptByLowNibble;
  // The space is written as "+" (the form encodings) rather than "%20".
  bool spaceAsPlus;
};

// Room an encoder needs past the 3 * length bytes of its longest output: the
// vector forms store whole vectors.
inline constexpr size_t kUrlComponentEncodeSlack = 64;

// The value returned by `decode` for text with a malformed "%".
inline constexpr size_t kUrlMalformed = SIZE_MAX;

struct UrlComponentKernels {
  // Writes the text of each of the `length` bytes at `in` in `form` to `out` and
  // returns the number of bytes written. `out` must have room for 3 * length +
  // kUrlComponentEncodeSlack bytes; the slack may be overwritten.
  size_t (*encode)(const unsigned char* in, size_t length, const UrlComponentForm& form, char* out);
  // Decodes the `length` bytes at `in`: "%" and two hex digits (either case) as
  // the byte they name, "+" as a space when `plusIsSpace`, every other byte as
  // itself. Returns the bytes written to `out` (which has room for `length`), or
  // kUrlMalformed when some "%" is not followed by two hex digits; `out` then
  // holds undefined bytes.
  size_t (*decode)(const unsigned char* in, size_t length, bool plusIsSpace, unsigned char* out);
  // The offset of the first "%" among the `length` bytes at `in` that is not
  // followed by two hex digits; `length` when there is none.
  size_t (*findMalformed)(const unsigned char* in, size_t length);
};

// The kernels of this process's CPU level, chosen on first use.
const UrlComponentKernels& ChosenUrlComponentKernels();

// The portable forms, which every vector form must equal; for tests.
const UrlComponentKernels& ScalarUrlComponentKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_TRANSFER_URL_COMPONENT_KERNELS_H_
