// The plug-in's copy of bytes between two buffers that do not overlap.
//
// The C library's memcpy is fast at most sizes and placements, but slow on some
// processors when the destination lies a little past the source modulo 4 KiB (1 to
// 63 bytes); that placement is common here, not rare: large buffers start on a
// page boundary and a host string's bytes one byte into theirs. CopyBytes copies
// such a span from its end down (lowlevel/copy_kernels.h), and leaves every other
// case to memcpy.
#ifndef ZRV_PLUGIN_COMMON_COPY_BYTES_H_
#define ZRV_PLUGIN_COMMON_COPY_BYTES_H_

#include <cstddef>

#include "lowlevel/copy_kernels.h"

namespace zrv {

// Copies `n` bytes from `from` to `to`, as memcpy does; the two must not overlap.
// The vector form follows SimdLevel(): AVX2, else SSE2; at the scalar level it is
// memcpy throughout.
void CopyBytes(void* to, const void* from, size_t n);

// The copy kernels chosen for SimdLevel(), once.
const lowlevel::CopyKernels& ChosenCopyKernels();

}  // namespace zrv

#endif  // ZRV_PLUGIN_COMMON_COPY_BYTES_H_
