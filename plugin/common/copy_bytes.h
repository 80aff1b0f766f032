// The plug-in's copy of bytes between two buffers that do not overlap.
//
// The C library's memcpy is fast at most sizes and placements, but slow on some
// processors when the destination lies a little past the source modulo 4 KiB (1 to
// 63 bytes): each load then appears to the processor to depend on a store just
// made to an address with the same low 12 bits, and waits for it. That placement
// is common here, not rare: large buffers start on a page boundary and a host
// string's bytes one byte into theirs. CopyBytes copies such a span from its end
// down, so that no load follows a store it could be mistaken for, and leaves every
// other case to memcpy.
#ifndef ZRV_PLUGIN_COMMON_COPY_BYTES_H_
#define ZRV_PLUGIN_COMMON_COPY_BYTES_H_

#include <cstddef>
#include <cstdint>

namespace zrv {

// Copies `n` bytes from `from` to `to`, as memcpy does; the two must not overlap.
// The vector form follows SimdLevel(): AVX2, else SSE2; at the scalar level it is
// memcpy throughout.
void CopyBytes(void* to, const void* from, size_t n);

// Whether CopyBytes takes its own downward copy for this placement and length: the
// destination 1 to 63 bytes past the source modulo 4 KiB, and at least
// kDownwardCopyBytes long (shorter copies are a few vector moves either way).
inline constexpr size_t kDownwardCopyBytes = 256;
inline bool CopiesDownward(const void* to, const void* from, size_t n) {
  const uintptr_t distance = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) & 4095;
  return n >= kDownwardCopyBytes && distance >= 1 && distance <= 63;
}

// The downward copies themselves, for any length and placement (no overlap). For
// tests and benchmarks; CopyDownAvx2 only where the processor has AVX2.
void CopyDownSse2(void* to, const void* from, size_t n);
void CopyDownAvx2(void* to, const void* from, size_t n);

}  // namespace zrv

#endif  // ZRV_PLUGIN_COMMON_COPY_BYTES_H_
