// The inner scans of the HTML-standard codecs and of tag stripping: find the next
// byte that needs a look of its own (an "&", a bracket, a quote, a byte of a
// non-ASCII character), and copy the plain bytes before it. Each kernel has a
// portable form and vector forms (SSE2, AVX2, NEON); the table of the widest forms
// the CPU level allows is filled once per process, and every form gives the same
// results. None reads past the bytes it is given.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML5_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML5_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zrv {

// The bytes a scan stops at: up to eight listed bytes and, when `high` is set,
// every byte of 0x80 or more. `stops[b]` says the same for each byte value, for
// the portable forms and the ends the vector forms leave over.
struct StopSet {
  static constexpr int kMostBytes = 8;
  std::array<uint8_t, kMostBytes> bytes{};
  int count = 0;
  bool high = false;
  std::array<bool, 256> stops{};

  constexpr StopSet(std::initializer_list<uint8_t> list, bool withHigh) : high(withHigh) {
    for (uint8_t b : list) {
      if (count < kMostBytes) bytes[static_cast<size_t>(count++)] = b;
      stops[b] = true;
    }
    for (int b = 0x80; b < 0x100 && withHigh; ++b) stops[static_cast<size_t>(b)] = true;
  }
};

struct Html5Kernels {
  // The offset of the first of the `count` bytes at `in` that is in `set`, or
  // `count` when none is.
  size_t (*find_stop)(const unsigned char* in, size_t count, const StopSet& set);
  // Copies the bytes at `in` before the first one in `set`, at most `count`, to
  // `out` and returns how many it copied. `out` must have room for `count` bytes:
  // the vector forms store whole blocks, so bytes of `out` past the copied ones,
  // up to `count`, may change.
  size_t (*copy_to_stop)(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set);
};

// The kernels of the process's CPU level (common/cpu_level.h), chosen on first use.
const Html5Kernels& ChosenHtml5Kernels();

// The portable forms, which tests hold the chosen ones to.
const Html5Kernels& PortableHtml5Kernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML5_KERNELS_H_
