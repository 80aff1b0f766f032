// The URL encoder's block kernel: whole blocks of input bytes encoded at once,
// the bytes that pass as themselves stored as they are and the others expanded to
// "%" and two digits. It has vector forms (AVX2, NEON) and a portable form that
// takes no block, leaving every byte to the encoder's byte loop; the forms of this
// process's CPU level (common/cpu_level.h) are chosen once, into the table that
// ChosenUrlKernels() gives.
#ifndef ZRV_PLUGIN_TRANSFER_URL_KERNELS_H_
#define ZRV_PLUGIN_TRANSFER_URL_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "transfer/url.h"

namespace zrv {

// 1 for the bytes below 128 that the encoder writes as themselves.
inline constexpr std::array<uint8_t, 128> kUrlSafe = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00..0x0F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10..0x1F
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0,  // 0x20 ' '..'/'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  // 0x30 '0'..'?'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40 '@'..'O'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1,  // 0x50 'P'..'_'
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60 '`'..'o'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  // 0x70 'p'..0x7F
};

struct UrlKernels {
  // Encodes whole blocks of the `n` bytes at `in` from *at on, while as many more
  // bytes follow a block as it holds, writes their text at `out` and returns the
  // end of it; *at ends past the last block taken. A byte's text is its row of
  // `tables` (tables[0] for bytes below 128, tables[1] for the others, indexed by
  // the low 7 bits), where every row but the space's and the plus sign's is the
  // fixed one of kUrlSafe: `plus_itself` says the plus sign is written as itself,
  // `space_as_plus` that the space is written as "+" (else as "%20"). Every store
  // stays inside the output the whole input makes. The portable form takes none.
  char* (*encode_blocks)(const unsigned char* in, size_t n, const EscapeText* const tables[2], bool plus_itself,
                         bool space_as_plus, char* out, size_t* at);
};

// The kernels of this process's CPU level, chosen on the first call.
const UrlKernels& ChosenUrlKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_TRANSFER_URL_KERNELS_H_
