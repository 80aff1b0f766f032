/*
 * Picks a table of copy kernels once, then sends a copy to its downward kernel or to memcpy.
 */
#include "common/copy_bytes.h"

#include <cstring>

#include "common/cpu_level.h"

namespace zrv {

const lowlevel::CopyKernels& ChosenCopyKernels() {
  static const lowlevel::CopyKernels& chosen = [&]() -> const lowlevel::CopyKernels& {
#if defined(ZRV_X86_KERNELS)
    // Widest first, since an AVX2 level passes the SSE2 test too.
    if (AtLeast(CpuLevel::kAvx2)) return lowlevel::Avx2CopyKernels();
    if (AtLeast(CpuLevel::kSse2)) return lowlevel::Sse2CopyKernels();
#endif
    return lowlevel::PlainCopyKernels();
  }();
  return chosen;
}

void CopyBytes(void* to, const void* from, size_t n) {
  if (lowlevel::CopiesDownward(to, from, n)) {
    ChosenCopyKernels().copy_down(to, from, n);
    return;
  }
  // memcpy needs valid pointers even for zero bytes.
  if (n > 0) std::memcpy(to, from, n);
}

}  // namespace zrv
