// The loop of the in-place encoder over text beyond ASCII: UTF-8 in, the
// references of its characters out, as the UTF-16 way writes them. It has a
// portable form, a step at a time, and vector forms (SSE2, AVX2, NEON) that take
// the text a window at a time, one of which is chosen once per process from the
// CPU level (common/cpu_level.h); every form gives the same bytes.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_ENCODE_IN_PLACE_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_ENCODE_IN_PLACE_KERNELS_H_

#include <cstddef>

namespace zrv::html {

// The bytes past `end` of its output that a form may store to and the caller
// owns: a 16-byte move's overrun.
constexpr size_t kEncodeOverrun = 16;
// Room the encoder keeps ahead of its cursor for one step: fifteen plain bytes
// and one character, which may write sixteen bytes and a 16-byte move's
// overrun; and more than the scans need to make progress.
constexpr size_t kEncodeStepRoom = 16 + 16 + 16;
// No byte of input gives more than six bytes of output ("&quot;"; two bytes give
// at most "&thetasym;", three "&#65535;" and four two five-digit references).
constexpr size_t kMostOutputPerByte = 6;

// Where the loop stopped: the input read, the output cursor, and whether it met
// a sequence that is not well-formed UTF-8 (as ReadUtf8Sequence reads it).
struct MixedStop {
  size_t read;
  unsigned char* out;
  bool illFormed;
};

struct HtmlEncodeKernels {
  // encodeMixed(in, n, i, out, end)
  // Encodes the text from byte `i` of the `n` bytes at `in`, which starts a
  // character, into [out, end), plain bytes as they are and every other
  // character as EncodeCharacter writes it. Goes on while 16 bytes or more are
  // left, [out, end) has kEncodeStepRoom bytes of room and the next 16 bytes
  // hold one that is not plain: a stretch of plain text is the ASCII scan's. It
  // stops (`illFormed`) before a sequence that is not well-formed.
  MixedStop (*encodeMixed)(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end);
};

// The forms for the process's CPU level, chosen on the first call.
const HtmlEncodeKernels& ChosenHtmlEncodeKernels();

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_ENCODE_IN_PLACE_KERNELS_H_
