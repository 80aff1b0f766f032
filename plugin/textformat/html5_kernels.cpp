#include "textformat/html5_kernels.h"

#include <cstddef>
#include <cstdint>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif
#if defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// ---------------------------------------------------------------------------
// Portable forms: one table lookup per byte. They also take the ends that the
// vector forms leave over.

size_t FindStopScalar(const unsigned char* in, size_t count, const StopSet& set) {
  for (size_t i = 0; i < count; ++i) {
    if (set.stops[in[i]]) return i;
  }
  return count;
}

size_t CopyToStopScalar(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  for (size_t i = 0; i < count; ++i) {
    if (set.stops[in[i]]) return i;
    out[i] = in[i];
  }
  return count;
}

// ---------------------------------------------------------------------------
// Vector forms: whole blocks from the start, each block compared once with every
// listed byte; the rest goes to the portable form. A block is stored before its
// stops are looked at, so a copy costs one load and one store per block.

#if defined(ZRV_X86_KERNELS)

inline unsigned StopMaskSse2(__m128i v, const __m128i* wanted, int count, bool high) {
  __m128i hits = _mm_setzero_si128();
  for (int k = 0; k < count; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, wanted[k]));
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
  if (high) mask |= static_cast<unsigned>(_mm_movemask_epi8(v));
  return mask;
}

size_t FindStopSse2(const unsigned char* in, size_t count, const StopSet& set) {
  __m128i wanted[StopSet::kMostBytes];
  for (int k = 0; k < set.count; ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(set.bytes[static_cast<size_t>(k)]));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const unsigned mask = StopMaskSse2(v, wanted, set.count, set.high);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + FindStopScalar(in + i, count - i, set);
}

size_t CopyToStopSse2(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  __m128i wanted[StopSet::kMostBytes];
  for (int k = 0; k < set.count; ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(set.bytes[static_cast<size_t>(k)]));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    const unsigned mask = StopMaskSse2(v, wanted, set.count, set.high);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + CopyToStopScalar(in + i, count - i, out + i, set);
}

ZRV_TARGET_AVX2 inline uint32_t StopMaskAvx2(__m256i v, const __m256i* wanted, int count, bool high) {
  __m256i hits = _mm256_setzero_si256();
  for (int k = 0; k < count; ++k) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, wanted[k]));
  uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(hits));
  if (high) mask |= static_cast<uint32_t>(_mm256_movemask_epi8(v));
  return mask;
}

ZRV_TARGET_AVX2 size_t FindStopAvx2(const unsigned char* in, size_t count, const StopSet& set) {
  __m256i wanted[StopSet::kMostBytes];
  for (int k = 0; k < set.count; ++k) {
    wanted[k] = _mm256_set1_epi8(static_cast<char>(set.bytes[static_cast<size_t>(k)]));
  }
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const uint32_t mask = StopMaskAvx2(v, wanted, set.count, set.high);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + FindStopSse2(in + i, count - i, set);
}

ZRV_TARGET_AVX2 size_t CopyToStopAvx2(const unsigned char* in, size_t count, unsigned char* out,
                                      const StopSet& set) {
  __m256i wanted[StopSet::kMostBytes];
  for (int k = 0; k < set.count; ++k) {
    wanted[k] = _mm256_set1_epi8(static_cast<char>(set.bytes[static_cast<size_t>(k)]));
  }
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    const uint32_t mask = StopMaskAvx2(v, wanted, set.count, set.high);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + CopyToStopSse2(in + i, count - i, out + i, set);
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// Four bits per byte of the comparison, low byte first: the offset of the first
// stop is the count of trailing zero bits divided by four.
inline uint64_t StopBitsNeon(uint8x16_t v, const uint8x16_t* wanted, int count, bool high) {
  uint8x16_t hits = vdupq_n_u8(0);
  for (int k = 0; k < count; ++k) hits = vorrq_u8(hits, vceqq_u8(v, wanted[k]));
  if (high) hits = vorrq_u8(hits, vcgeq_u8(v, vdupq_n_u8(0x80)));
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
}

size_t FindStopNeon(const unsigned char* in, size_t count, const StopSet& set) {
  uint8x16_t wanted[StopSet::kMostBytes];
  for (int k = 0; k < set.count; ++k) wanted[k] = vdupq_n_u8(set.bytes[static_cast<size_t>(k)]);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint64_t bits = StopBitsNeon(vld1q_u8(in + i), wanted, set.count, set.high);
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctzll(bits) >> 2);
  }
  return i + FindStopScalar(in + i, count - i, set);
}

size_t CopyToStopNeon(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  uint8x16_t wanted[StopSet::kMostBytes];
  for (int k = 0; k < set.count; ++k) wanted[k] = vdupq_n_u8(set.bytes[static_cast<size_t>(k)]);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    vst1q_u8(out + i, v);
    const uint64_t bits = StopBitsNeon(v, wanted, set.count, set.high);
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctzll(bits) >> 2);
  }
  return i + CopyToStopScalar(in + i, count - i, out + i, set);
}

#endif  // ZRV_NEON_KERNELS

constexpr Html5Kernels kPortable = {FindStopScalar, CopyToStopScalar};

Html5Kernels Choose() {
#if defined(ZRV_X86_KERNELS)
  if (AtLeast(CpuLevel::kAvx2)) return {FindStopAvx2, CopyToStopAvx2};
  if (AtLeast(CpuLevel::kSse2)) return {FindStopSse2, CopyToStopSse2};
#endif
#if defined(ZRV_NEON_KERNELS)
  if (AtLeast(CpuLevel::kNeon)) return {FindStopNeon, CopyToStopNeon};
#endif
  return kPortable;
}

}  // namespace

const Html5Kernels& ChosenHtml5Kernels() {
  static const Html5Kernels chosen = Choose();
  return chosen;
}

const Html5Kernels& PortableHtml5Kernels() { return kPortable; }

}  // namespace zrv
