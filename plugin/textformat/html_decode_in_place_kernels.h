// The inner loops of the in-place decoder: the masks of the bytes after an "&"
// that tell a run's shape, and the chain that decodes references the memo knows
// one after another. Each has a portable form and vector forms (SSE2, NEON; AVX2
// takes SSE2's), one of which is chosen once per process from the CPU level
// (common/cpu_level.h); every form gives the same result.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_DECODE_IN_PLACE_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_DECODE_IN_PLACE_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "textformat/html_reference_memo.h"

namespace zrv::html {

// Bytes after an "&" in which a step of the chain looks for the stops.
constexpr size_t kChainWindow = 32;
// Bytes from an "&" that a step may read: the "&", the window, and a 32-byte
// move that starts up to 16 bytes after the "&" (past a pair of references).
constexpr size_t kChainReach = 16 + 32;

// The shape of the sixteen bytes after an "&": bit k for byte k.
struct RunMasks {
  uint32_t semicolons;  // the bytes that are ";"
  uint32_t beyond;      // the bytes of 0x80 or more
};

struct HtmlDecodeKernels {
  // runMasks(bytes)
  // The masks of the sixteen bytes at `bytes`.
  RunMasks (*runMasks)(const unsigned char* bytes);

  // decodeChain(in, n, at, memo, out)
  // Decodes references the memo knows, and the short text between them, from the
  // "&" at `at` of the `n` bytes at `in`, with kChainReach bytes or more from it
  // on, writing at `out` and moving it on; returns where it stopped: `at` itself
  // when the memo does not know that reference, else the next "&" it does not
  // know or that stands too near the end for a window, a byte of 0x80 or more, or
  // text too long for a step. Only references that leave no high surrogate
  // waiting are decoded here.
  //
  // Each step reads the 32 bytes after an "&" once. The ";" among them gives the
  // reference's end, and the first "&" or byte of 0x80 or more past it the end
  // of the text that follows, which a 32-byte move copies whatever its length: so
  // the step waits on one load and a few bit operations, and the text's length,
  // which follows no pattern, costs no branch. The output never runs ahead of the
  // input, so the move stays within the block while its source stays within the
  // input.
  size_t (*decodeChain)(const unsigned char* in, size_t n, size_t at, ReferenceMemo& memo, unsigned char*& out);
};

// The forms for the process's CPU level, chosen on the first call.
const HtmlDecodeKernels& ChosenHtmlDecodeKernels();

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_DECODE_IN_PLACE_KERNELS_H_
