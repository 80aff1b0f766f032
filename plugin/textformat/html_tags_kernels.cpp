/*
 * Finds the next "<" or ">" in a stretch of bytes, either only looking or copying the bytes before
 * it as it goes. The portable, SSE2, AVX2 and NEON forms give the same result: the index of the
 * first bracket, or the end of the range when there is none. The vector forms take whole blocks
 * and leave the rest to the portable loops. RemoveHTMLTagsWith gets one pair of functions through
 * ChosenBracketKernels, copying outside tags and searching inside them.
 */
#include "textformat/html_tags_kernels.h"

#include <cstddef>
#include <cstdint>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// Proves for each byte value that setting bit 1 and comparing once with ">" finds both brackets
// and nothing else: "<" is 0x3C and 0x3C | 2 is 0x3E, which is ">", while "=" (0x3D) becomes 0x3F.
// Each kernel below rests on this.
constexpr bool OnlyBracketsOrTwoToGreater() {
  for (int b = 0; b < 256; ++b) {
    if (((b | 2) == '>') != (b == '<' || b == '>')) return false;
  }
  return true;
}
static_assert(OnlyBracketsOrTwoToGreater());

// ---------------------------------------------------------------------------
// Portable forms; the vector forms leave them the last bytes.

size_t FindBracketScalar(const unsigned char* bytes, size_t i, size_t n) {
  for (; i < n; ++i) {
    if ((bytes[i] | 2) == '>') return i;
  }
  return n;
}

// Goes on from `k`, the bytes a vector loop has already copied. The result counts from the start
// of `in`, not from `k`, so callers return it unchanged.
size_t CopyUpToBracketFrom(const unsigned char* in, size_t k, size_t count, char* out) {
  for (; k < count; ++k) {
    if ((in[k] | 2) == '>') return k;
    out[k] = static_cast<char>(in[k]);
  }
  return count;
}

size_t CopyUpToBracketScalar(const unsigned char* in, size_t count, char* out) {
  return CopyUpToBracketFrom(in, 0, count, out);
}

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------
// SSE2: 16 bytes a block.

size_t FindBracketSse2(const unsigned char* bytes, size_t i, size_t n) {
  const __m128i two = _mm_set1_epi8(2);
  const __m128i gt = _mm_set1_epi8('>');
  // Only whole blocks are loaded, so no byte at or past `n` is read.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, two), gt)));
    // Bit k stands for byte k, so the lowest set bit is the first bracket: hits of 0x48 give 3.
    // The test for zero must come first, as __builtin_ctz is undefined for 0.
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
  return FindBracketScalar(bytes, i, n);
}

size_t CopyUpToBracketSse2(const unsigned char* in, size_t count, char* out) {
  size_t k = 0;
  const __m128i two = _mm_set1_epi8(2);
  const __m128i gt = _mm_set1_epi8('>');
  for (; k + 16 <= count; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    // The whole block is stored before the test, so `out` needs room for `count` bytes even when a
    // bracket comes early. Bytes from the bracket on are leftovers, which the returned length
    // excludes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, two), gt)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyUpToBracketFrom(in, k, count, out);
}

// ---------------------------------------------------------------------------
// AVX2: 32 bytes a block.

ZRV_TARGET_AVX2 size_t FindBracketAvx2(const unsigned char* bytes, size_t i, size_t n) {
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i gt = _mm256_set1_epi8('>');
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, two), gt)));
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
  return FindBracketScalar(bytes, i, n);
}

ZRV_TARGET_AVX2 size_t CopyUpToBracketAvx2(const unsigned char* in, size_t count, char* out) {
  size_t k = 0;
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i gt = _mm256_set1_epi8('>');
  for (; k + 32 <= count; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), v);
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, two), gt)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  // At most 31 bytes are left here: with a `count` of 70 and no bracket in the first 64, the tail
  // starts at 64 and copies 6.
  return CopyUpToBracketFrom(in, k, count, out);
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------
// NEON: 16 bytes a block. NEON has no byte mask of a compare; narrowing each
// 16-bit lane of the compare by four bits gives one nibble per byte, so the
// first hit is the count of trailing zero bits over four.

inline uint64_t NibbleMask(uint8x16_t hits) {
  // A hit in byte 5 alone sets bits 20 to 23, so the callers count 20 zero bits and get 20 / 4 =
  // 5.
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
}

inline uint64_t BracketNibbles(uint8x16_t v) {
  return NibbleMask(vceqq_u8(vorrq_u8(v, vdupq_n_u8(2)), vdupq_n_u8('>')));
}

size_t FindBracketNeon(const unsigned char* bytes, size_t i, size_t n) {
  for (; i + 16 <= n; i += 16) {
    const uint64_t hits = BracketNibbles(vld1q_u8(bytes + i));
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctzll(hits)) / 4;
  }
  return FindBracketScalar(bytes, i, n);
}

size_t CopyUpToBracketNeon(const unsigned char* in, size_t count, char* out) {
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const uint8x16_t v = vld1q_u8(in + k);
    vst1q_u8(reinterpret_cast<unsigned char*>(out + k), v);
    const uint64_t hits = BracketNibbles(v);
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctzll(hits)) / 4;
  }
  return CopyUpToBracketFrom(in, k, count, out);
}

#endif  // ZRV_NEON_KERNELS

constexpr BracketKernels kScalarKernels = {FindBracketScalar, CopyUpToBracketScalar};

BracketKernels ChooseKernels(CpuLevel level) {
#if defined(ZRV_X86_KERNELS)
  // The widest form is asked for first; a level that includes both would otherwise stop at SSE2.
  if (Includes(level, CpuLevel::kAvx2)) return {FindBracketAvx2, CopyUpToBracketAvx2};
  if (Includes(level, CpuLevel::kSse2)) return {FindBracketSse2, CopyUpToBracketSse2};
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) return {FindBracketNeon, CopyUpToBracketNeon};
#endif
  (void)level;
  return kScalarKernels;
}

}  // namespace

const BracketKernels& ChosenBracketKernels() {
  // Chosen once, on the first call; the static keeps the returned reference valid for later calls.
  static const BracketKernels kernels = ChooseKernels(SimdLevel());
  return kernels;
}

}  // namespace zrv
