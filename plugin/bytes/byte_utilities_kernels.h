// The inner loops of the byte-string utilities: counting, the ASCII tests, the
// replacement of non-printable bytes and the concatenation's streaming copy. Each
// has a portable form and vector forms (SSE2, AVX2, NEON); the forms of this
// process's CPU level (common/cpu_level.h) are chosen once, into the table that
// ChosenByteUtilityKernels() gives. Every form gives the same result, and none
// reads or writes past the lengths it is given.
#ifndef ZRV_PLUGIN_BYTES_BYTE_UTILITIES_KERNELS_H_
#define ZRV_PLUGIN_BYTES_BYTE_UTILITIES_KERNELS_H_

#include <cstddef>

namespace zrv {

struct ByteUtilityKernels {
  // The number of the `n` bytes at `p` equal to `c`.
  size_t (*count_byte)(const unsigned char* p, size_t n, unsigned char c);
  // The non-overlapping matches of the `k` bytes at `find` (k >= 2) in the `n`
  // bytes at `s`: the count of testing every position in turn and resuming after
  // each match at the first byte after it.
  size_t (*count_bytes)(const unsigned char* s, size_t n, const unsigned char* find, size_t k);
  // Whether every one of the `n` bytes at `p` is below 0x80; true for n == 0.
  bool (*all_below_80)(const unsigned char* p, size_t n);
  // Whether every one of them is in 0x20..0x7F; true for n == 0.
  bool (*all_printable)(const unsigned char* p, size_t n);
  // Whether every one of them is 0x20 or more; true for n == 0.
  bool (*all_no_control)(const unsigned char* p, size_t n);
  // Writes the `n` bytes at `in` to `out`, each byte outside 0x20..0x7F replaced by
  // `replacement`.
  void (*replace_non_printable)(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out);
  // memcpy of `n` bytes for a result long enough to leave the cache before it is
  // read: with streaming stores, which skip reading each line of `out` into the
  // cache, fenced before it returns. Levels without them copy through the cache.
  void (*copy_streaming)(unsigned char* out, const unsigned char* in, size_t n);
};

// The kernels of this process's CPU level, chosen on the first call.
const ByteUtilityKernels& ChosenByteUtilityKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_BYTES_BYTE_UTILITIES_KERNELS_H_
