// Copies of bytes between buffers that do not overlap, in the forms memcpy lacks,
// for the plug-in's and the host's own copies of large and awkwardly placed spans.
//
// Downward copy. memcpy is fast at most sizes and placements, but slow on some
// processors when the destination lies a little past the source modulo 4 KiB (1 to
// 63 bytes): each load then appears to the processor to depend on a store just made
// to an address with the same low 12 bits, and waits for it. That placement is
// common here: large buffers start on a page boundary and a host string's bytes one
// byte into theirs. A copy from the end down never loads from below a store it has
// made.
//
// Streaming copy. A plain store first reads the line it writes into the cache; for
// a destination too large to stay cached until it is read, that is a third of the
// copy's memory traffic for nothing. Streaming stores go straight to memory.
//
// Each side chooses the table for its own processor level, once, and calls through
// it; when to take which copy is each side's own policy.
#ifndef ZRV_LOWLEVEL_COPY_KERNELS_H_
#define ZRV_LOWLEVEL_COPY_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "lowlevel/targets.h"

namespace zrv::lowlevel {

struct CopyKernels {
  // "plain", "sse2" or "avx2".
  const char* name;
  // Copies `n` bytes from `from` to `to` (no overlap), any length and placement,
  // from the end down, through the cache.
  void (*copy_down)(void* to, const void* from, size_t n);
  // Copies `n` bytes from `from` to `to` (no overlap), any length and placement,
  // with streaming stores where a whole aligned vector fits; the stores are fenced
  // before it returns, so the bytes are there for any reader.
  void (*stream)(void* to, const void* from, size_t n);
};

// memcpy for both: for processors without the vector forms, and for those (64-bit
// ARM) whose memcpy has neither problem to solve.
const CopyKernels& PlainCopyKernels();
#if defined(ZRV_X86_KERNELS)
// 16-byte forms, for every x86 processor the project builds for.
const CopyKernels& Sse2CopyKernels();
// 32-byte forms, only where the processor has AVX2.
const CopyKernels& Avx2CopyKernels();
#endif

// Whether a copy of `n` bytes from `from` to `to` is better made downward: the
// destination 1 to 63 bytes past the source modulo 4 KiB, and at least
// kDownwardCopyBytes long (shorter copies are a few vector moves either way).
inline constexpr size_t kDownwardCopyBytes = 256;
inline bool CopiesDownward(const void* to, const void* from, size_t n) {
  const uintptr_t distance = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) & 4095;
  return n >= kDownwardCopyBytes && distance >= 1 && distance <= 63;
}

}  // namespace zrv::lowlevel

#endif  // ZRV_LOWLEVEL_COPY_KERNELS_H_
