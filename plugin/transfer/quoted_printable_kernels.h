// The quoted-printable codec's vector kernels: the encoder's test for runs of
// bytes written as themselves, and the decoder's fast path over plain text and
// escapes. Each has vector forms (SSE2, AVX2, NEON) and a portable form; the forms
// of this process's CPU level (common/cpu_level.h) are chosen once, into the table
// that ChosenQuotedPrintableKernels() gives.
#ifndef ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_KERNELS_H_
#define ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_KERNELS_H_

#include <cstdint>

namespace zrv {

struct QuotedPrintableKernels {
  // The bytes `plain_masks` looks at: 32, 16, or 0 where the level has no run
  // kernel (the encoder then takes every byte on its own).
  uint32_t run_width;
  // For the `run_width` bytes at `p`: bit i of the low half set when byte i is
  // written as itself (33..126 but "="), bit i of the high half when it is that or
  // a blank (space, tab). Not to be called where `run_width` is 0.
  uint64_t (*plain_masks)(const unsigned char* p);
  // The decoder's fast path, from `i` on in the `length` bytes at `data`: writes
  // what the pieces it takes decode to at `out`, moves `i` past them and returns the
  // new output cursor; the decoder's general path takes the piece at `i` next. It
  // takes only pieces that decode on their own (bytes that stand for themselves,
  // "=" with two hex digits, and for the AVX2 form soft breaks and line breaks),
  // never within the last 32 (34) bytes, and may store up to 32 bytes past the
  // returned cursor, within bytes it has read. The portable form takes nothing.
  unsigned char* (*decode_run)(const unsigned char* data, uint32_t length, uint32_t& i, unsigned char* out);
};

// The kernels of this process's CPU level, chosen on the first call.
const QuotedPrintableKernels& ChosenQuotedPrintableKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_KERNELS_H_
