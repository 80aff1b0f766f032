// The inner loops of the hex codec: bytes to digit pairs and digit pairs back to
// bytes. Each has a portable form and vector forms, chosen once per process by
// the CPU level (common/cpu_level.h); every form gives the same bytes, and none
// reads or writes past the lengths it is given.
#ifndef ZRV_PLUGIN_TRANSFER_HEX_KERNELS_H_
#define ZRV_PLUGIN_TRANSFER_HEX_KERNELS_H_

#include <cstddef>

namespace zrv {

// Writes the two upper-case digits of each of the `length` bytes at `in` to
// `out`, high nibble first: 2 * length bytes.
void WriteHexDigits(const unsigned char* in, size_t length, char* out);

// Reads `count` pairs of characters at `digits` (2 * count bytes) and writes one
// byte per pair to `out`, high nibble first. Digits of either case count; every
// other character counts as 0.
void ReadHexPairsLeniently(const unsigned char* digits, size_t count, unsigned char* out);

}  // namespace zrv

#endif  // ZRV_PLUGIN_TRANSFER_HEX_KERNELS_H_
