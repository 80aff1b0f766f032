// The inner loops of tag removal: finding the next bracket and copying the text
// before it. Each has a portable form and vector forms (SSE2, AVX2, NEON), one of
// which is chosen once per process from the CPU level (common/cpu_level.h); every
// form gives the same result, and none reads past the lengths it is given.
//
// A bracket is "<" or ">": the only bytes that b | 2 turns into ">", so one
// comparison finds either.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_TAGS_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_TAGS_KERNELS_H_

#include <cstddef>

namespace zrv {

struct BracketKernels {
  // find(bytes, i, n)
  // The position of the first bracket at or after `i` among the `n` bytes at
  // `bytes`, or `n` when there is none.
  size_t (*find)(const unsigned char* bytes, size_t i, size_t n);

  // copy(in, count, out)
  // Copies the bytes at `in` to `out` up to the first bracket, at most `count` of
  // them, and returns how many it copied. `out` needs room for `count` bytes: the
  // vector forms store whole blocks, so bytes of `out` past the stretch may
  // change.
  size_t (*copy)(const unsigned char* in, size_t count, char* out);
};

// The forms for the process's CPU level, chosen on the first call.
const BracketKernels& ChosenBracketKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_TAGS_KERNELS_H_
