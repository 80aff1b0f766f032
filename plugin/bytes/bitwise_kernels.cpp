#include "bytes/bitwise_kernels.h"

#include <cstddef>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif

namespace zrv {
namespace {

// ---------------------------------------------------------------------------
// Portable forms: no streaming stores to write with, so no block is taken.

void CombineBlocksNone(unsigned char*, const unsigned char*, const unsigned char*, size_t, size_t, size_t*) {}

void FinishNothing() {}

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------
// SSE2 forms, for every x86 level: AVX2 forms of them measured no faster, as the
// combination keeps up with memory either way.

template <BitwiseRule R>
inline __m128i ApplySse2(__m128i d, __m128i k) {
  if constexpr (R == BitwiseRule::kAnd) return _mm_and_si128(d, k);
  if constexpr (R == BitwiseRule::kOr) return _mm_or_si128(d, k);
  return _mm_xor_si128(d, k);
}

template <BitwiseRule R>
void CombineBlocksStreamingSse2(unsigned char* out, const unsigned char* data, const unsigned char* key,
                                size_t length, size_t first_index, size_t* at) {
  size_t i = *at;
  for (; i + 64 <= length; i += 64) {
    const unsigned char* index = kBitwiseIndexBytes.data() + ((first_index + i) & 255);
    for (size_t part = 0; part < 64; part += 16) {
      __m128i r = ApplySse2<R>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + part)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i + part)));
      if constexpr (R == BitwiseRule::kXorWithIndex)
        r = _mm_xor_si128(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + part)));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + part), r);
    }
  }
  *at = i;
}

// Streaming stores are weakly ordered.
void FenceSse2() { _mm_sfence(); }

#endif  // ZRV_X86_KERNELS

BitwiseKernels KernelsFor(CpuLevel level) {
  BitwiseKernels kernels = {{CombineBlocksNone, CombineBlocksNone, CombineBlocksNone, CombineBlocksNone},
                            FinishNothing};
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kSse2)) {
    kernels = {{CombineBlocksStreamingSse2<BitwiseRule::kAnd>, CombineBlocksStreamingSse2<BitwiseRule::kOr>,
                CombineBlocksStreamingSse2<BitwiseRule::kXor>, CombineBlocksStreamingSse2<BitwiseRule::kXorWithIndex>},
               FenceSse2};
  }
#endif
  // NEON has no streaming store: its level writes through the cache, with the
  // portable loops, which the compiler makes NEON code of.
  (void)level;
  return kernels;
}

}  // namespace

const BitwiseKernels& ChosenBitwiseKernels() {
  static const BitwiseKernels kernels = KernelsFor(SimdLevel());
  return kernels;
}

}  // namespace zrv
