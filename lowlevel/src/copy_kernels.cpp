#include "lowlevel/copy_kernels.h"

#include <cstring>

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif

namespace zrv::lowlevel {
namespace {

void PlainCopy(void* to, const void* from, size_t n) {
  if (n > 0) std::memcpy(to, from, n);
}

constexpr CopyKernels kPlain = {"plain", PlainCopy, PlainCopy};

#if defined(ZRV_X86_KERNELS)

// Both downward copies store whole aligned vectors from the top of the destination
// down, four to a round, each round's loads made before its stores. The first and
// last vector of the span are loaded before anything is stored and written last,
// with unaligned stores that may overlap the aligned ones: the bytes are the same.

void CopyDownSse2(void* to, const void* from, size_t n) {
  auto* out = static_cast<char*>(to);
  const auto* in = static_cast<const char*>(from);
  if (n < 32) {
    PlainCopy(out, in, n);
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
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), tail);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
}

ZRV_TARGET_AVX2 void CopyDownAvx2(void* to, const void* from, size_t n) {
  auto* out = static_cast<char*>(to);
  const auto* in = static_cast<const char*>(from);
  if (n < 64) {
    PlainCopy(out, in, n);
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

// The bytes before `p` reaches the next multiple of `width`, at most `n`.
size_t BytesToAlign(const void* p, size_t width, size_t n) {
  const size_t head = (width - (reinterpret_cast<uintptr_t>(p) & (width - 1))) & (width - 1);
  return head < n ? head : n;
}

// Both streaming copies take the bytes before the first aligned vector and after
// the last whole round of four through memcpy.

void StreamSse2(void* to, const void* from, size_t n) {
  auto* out = static_cast<char*>(to);
  const auto* in = static_cast<const char*>(from);
  size_t i = BytesToAlign(out, 16, n);
  PlainCopy(out, in, i);
  for (; i + 64 <= n; i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(in + i);
    auto* o = reinterpret_cast<__m128i*>(out + i);
    const __m128i a = _mm_loadu_si128(v);
    const __m128i b = _mm_loadu_si128(v + 1);
    const __m128i c = _mm_loadu_si128(v + 2);
    const __m128i d = _mm_loadu_si128(v + 3);
    _mm_stream_si128(o, a);
    _mm_stream_si128(o + 1, b);
    _mm_stream_si128(o + 2, c);
    _mm_stream_si128(o + 3, d);
  }
  // Streaming stores are weakly ordered.
  _mm_sfence();
  PlainCopy(out + i, in + i, n - i);
}

ZRV_TARGET_AVX2 void StreamAvx2(void* to, const void* from, size_t n) {
  auto* out = static_cast<char*>(to);
  const auto* in = static_cast<const char*>(from);
  size_t i = BytesToAlign(out, 32, n);
  PlainCopy(out, in, i);
  for (; i + 128 <= n; i += 128) {
    const auto* v = reinterpret_cast<const __m256i*>(in + i);
    auto* o = reinterpret_cast<__m256i*>(out + i);
    const __m256i a = _mm256_loadu_si256(v);
    const __m256i b = _mm256_loadu_si256(v + 1);
    const __m256i c = _mm256_loadu_si256(v + 2);
    const __m256i d = _mm256_loadu_si256(v + 3);
    _mm256_stream_si256(o, a);
    _mm256_stream_si256(o + 1, b);
    _mm256_stream_si256(o + 2, c);
    _mm256_stream_si256(o + 3, d);
  }
  _mm_sfence();
  PlainCopy(out + i, in + i, n - i);
}

constexpr CopyKernels kSse2 = {"sse2", CopyDownSse2, StreamSse2};
constexpr CopyKernels kAvx2 = {"avx2", CopyDownAvx2, StreamAvx2};

#endif  // ZRV_X86_KERNELS

}  // namespace

const CopyKernels& PlainCopyKernels() { return kPlain; }
#if defined(ZRV_X86_KERNELS)
const CopyKernels& Sse2CopyKernels() { return kSse2; }
const CopyKernels& Avx2CopyKernels() { return kAvx2; }
#endif

}  // namespace zrv::lowlevel
