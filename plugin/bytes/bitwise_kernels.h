// The streaming kernels of the bitwise combinations: data and key combined byte by
// byte and written with streaming stores, for results too long to stay in the
// cache. The portable loops that do everything else live with the combinations
// (bytes/bitwise.cpp): the compiler makes vector code of them at every level. The
// forms of this process's CPU level (common/cpu_level.h) are chosen once, into the
// table that ChosenBitwiseKernels() gives.
#ifndef ZRV_PLUGIN_BYTES_BITWISE_KERNELS_H_
#define ZRV_PLUGIN_BYTES_BITWISE_KERNELS_H_

#include <array>
#include <cstddef>

namespace zrv {

// The combining rules; the index-mixing one also takes the low 8 bits of each
// byte's position into the exclusive or.
enum class BitwiseRule { kAnd = 0, kOr = 1, kXor = 2, kXorWithIndex = 3 };
inline constexpr size_t kBitwiseRules = 4;

// The low 8 bits of the positions, twice over: the 256 bytes from entry (i & 255)
// on are the index terms of positions i to i + 255. Reading the term from here
// keeps the index loop as plain as the others; computing it from a wide counter
// costs the vector code more than a third stream does.
constexpr std::array<unsigned char, 512> MakeBitwiseIndexBytes() {
  std::array<unsigned char, 512> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i & 255);
  return bytes;
}
inline constexpr std::array<unsigned char, 512> kBitwiseIndexBytes = MakeBitwiseIndexBytes();
static_assert(kBitwiseIndexBytes[255] == 255 && kBitwiseIndexBytes[256] == 0 && kBitwiseIndexBytes[511] == 255);

struct BitwiseKernels {
  // For each rule: combines the whole 64-byte blocks of data and key from *at on
  // (out[i] = data[i] OP key[i], `first_index` the position of data[0] in the whole
  // string) with streaming stores and moves *at past them; every load lies inside
  // the `length` bytes. `out + *at` must lie on a 64-byte boundary, so that each
  // block fills one cache line. Levels without streaming stores (scalar, NEON) take
  // no block and leave *at as it is.
  void (*combine_blocks_streaming[kBitwiseRules])(unsigned char* out, const unsigned char* data,
                                                  const unsigned char* key, size_t length, size_t first_index,
                                                  size_t* at);
  // Orders the streaming stores before whatever is read next; called once after
  // the last of them.
  void (*finish_streaming)();
};

// The kernels of this process's CPU level, chosen on the first call.
const BitwiseKernels& ChosenBitwiseKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_BYTES_BITWISE_KERNELS_H_
