#include "common/copy_bytes.h"

#include <cstring>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif

namespace zrv {

#if defined(ZRV_X86_KERNELS)

// Both copies store whole aligned vectors from the top of the destination down,
// four to a round, each round's loads made before its stores. The first and last
// vector of the span are loaded before anything is stored and written last, with
// unaligned stores that may overlap the aligned ones: the bytes are the same.

void CopyDownSse2(void* to, const void* from, size_t n) {
  auto* out = static_cast<char*>(to);
  const auto* in = static_cast<const char*>(from);
  if (n < 32) {
    std::memcpy(out, in, n);
    return;
  }
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16));
  // The highest i at which out + i is 16-byte aligned and out + i + 16 <= out + n.
  auto i = static_cast<ptrdiff_t>(((reinterpret_cast<uintptr_t>(out) + n - 16) & ~uintptr_t{15}) -
                                  reinterpret_cast<uintptr_t>(out));
  for (; i >= 48; i -= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 48));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i - 16), b);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i - 32), c);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i - 48), d);
  }
  for (; i >= 0; i -= 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), tail);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
}

ZRV_TARGET_AVX2 void CopyDownAvx2(void* to, const void* from, size_t n) {
  auto* out = static_cast<char*>(to);
  const auto* in = static_cast<const char*>(from);
  if (n < 64) {
    std::memcpy(out, in, n);
    return;
  }
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + n - 32));
  auto i = static_cast<ptrdiff_t>(((reinterpret_cast<uintptr_t>(out) + n - 32) & ~uintptr_t{31}) -
                                  reinterpret_cast<uintptr_t>(out));
  for (; i >= 96; i -= 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - 96));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i - 32), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i - 64), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i - 96), d);
  }
  for (; i >= 0; i -= 32) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 32), tail);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), head);
}

#else

void CopyDownSse2(void* to, const void* from, size_t n) { std::memcpy(to, from, n); }
void CopyDownAvx2(void* to, const void* from, size_t n) { std::memcpy(to, from, n); }

#endif

void CopyBytes(void* to, const void* from, size_t n) {
#if defined(ZRV_X86_KERNELS)
  if (CopiesDownward(to, from, n)) {
    switch (SimdLevel()) {
      case CpuLevel::kScalar:
      case CpuLevel::kNeon:
        break;
      case CpuLevel::kSse2:
        CopyDownSse2(to, from, n);
        return;
      case CpuLevel::kAvx2:
      case CpuLevel::kAvx512:
        CopyDownAvx2(to, from, n);
        return;
    }
  }
#endif
  if (n > 0) std::memcpy(to, from, n);
}

}  // namespace zrv
