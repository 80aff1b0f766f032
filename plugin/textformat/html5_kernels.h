// The inner loops of the HTML-standard codecs and of tag stripping: copy the plain
// bytes up to the next one that needs a look of its own (an "&", a bracket, a
// quote, a byte of a non-ASCII character), and write the escapes of the encoder as
// they come. Each kernel has a portable form and vector forms (SSE2, AVX2, NEON);
// the table of the widest forms the CPU level allows is filled once per process,
// and every form gives the same results. None reads past the bytes it is given.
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

  constexpr StopSet() = default;
  constexpr StopSet(std::initializer_list<uint8_t> list, bool withHigh) : high(withHigh) {
    for (uint8_t b : list) {
      if (count < kMostBytes) bytes[static_cast<size_t>(count++)] = b;
      stops[b] = true;
    }
    for (int b = 0x80; b < 0x100 && withHigh; ++b) stops[static_cast<size_t>(b)] = true;
  }
};

// What the escape kernel writes: for each byte either the byte itself, a
// replacement of one to eight bytes, or nothing because the caller must take the
// byte (`stop`). `set` lists every byte that is not written as itself.
struct EscapeTable {
  StopSet set;
  std::array<std::array<unsigned char, 8>, 256> text{};
  std::array<uint8_t, 256> length{};  // 0: written as itself, or a stop
  std::array<bool, 256> stop{};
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
  // As copy_to_stop for the set of the one byte `stop`.
  size_t (*copy_to_byte)(const unsigned char* in, size_t count, unsigned char* out, unsigned char stop);
  // Writes the `count` bytes at `in` to `out` as `table` says, up to the first
  // stop, and returns how many bytes it read; `*written` is what it wrote. `out`
  // must have room for six times `count` bytes and 32 more (no replacement is
  // longer than six bytes): replacements are stored eight bytes at a time and
  // plain bytes in whole blocks.
  size_t (*escape)(const unsigned char* in, size_t count, unsigned char* out, const EscapeTable& table,
                   size_t* written);
};

// The kernels of the process's CPU level (common/cpu_level.h), chosen on first use.
const Html5Kernels& ChosenHtml5Kernels();

// The portable forms, which tests hold the chosen ones to.
const Html5Kernels& PortableHtml5Kernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML5_KERNELS_H_
