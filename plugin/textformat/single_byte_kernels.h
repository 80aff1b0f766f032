// The inner loops of the single-byte codecs: UTF-16 units to the bytes of a
// table, and bytes to their units. Each has a portable form and vector forms
// (AVX2, NEON), one of which is chosen once per process from the CPU level
// (common/cpu_level.h); every form gives the same bytes, and none reads or writes
// past the lengths it is given.
#ifndef ZRV_PLUGIN_TEXTFORMAT_SINGLE_BYTE_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_SINGLE_BYTE_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrv {

// A reverse index of a 256-entry table as the encoder reads it: units grouped by
// their high byte into pages of 256, `page[high]` the page of a high byte (0, a
// page that holds no byte, for every high byte without one), and
// `entry[page][low]` the smallest byte whose table entry is the unit, plus one
// (0 when no byte stands for it).
struct SingleByteIndex {
  const uint16_t* page;
  const std::array<uint16_t, 256>* entry;
};

// What the vector decoders need to know of a table (DecodePlanFor).
struct SingleByteDecodePlan {
  // 256 when every byte stands for the unit of its own value; 128 when all but
  // 0x80-0x9F do, with the units of those 32 bytes split into their low and high
  // bytes, 16 bytes at a time; else 0.
  uint32_t shape = 0;
  alignas(16) uint8_t low[2][16] = {};
  alignas(16) uint8_t high[2][16] = {};
};

// The plan for `table`, whose first `identity` bytes (0, 128 or 256) stand for
// the unit of their own value.
SingleByteDecodePlan DecodePlanFor(const unsigned short* table, uint32_t identity);

struct SingleByteKernels {
  // encodeUnits(in, count, index, identity, out)
  // Writes the byte of each of the `count` units at `in` (machine order, any
  // alignment) to `out` and returns the bytes written; a unit without a byte is
  // dropped. The units below `identity` (0, 128 or 256) are known to be their
  // own bytes. `out` needs room for `count` bytes: every unit writes at most one,
  // and a dropped unit's slot is overwritten by the next.
  size_t (*encodeUnits)(const unsigned char* in, size_t count, SingleByteIndex index, uint32_t identity,
                        unsigned char* out);

  // decodeBytes(in, count, table, identity, plan, out)
  // Writes the unit `table` gives each of the `count` bytes at `in` to `out`, in
  // machine order: 2 * count bytes. `identity` and `plan` are those of `table`.
  void (*decodeBytes)(const unsigned char* in, size_t count, const unsigned short* table, uint32_t identity,
                      const SingleByteDecodePlan& plan, unsigned char* out);
};

// The forms for the process's CPU level, chosen on the first call.
const SingleByteKernels& ChosenSingleByteKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_TEXTFORMAT_SINGLE_BYTE_KERNELS_H_
