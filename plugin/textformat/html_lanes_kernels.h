// Lane helpers the HTML codecs' kernels share: the bytes that end a plain
// stretch, in each instruction set, and for NEON, masks of compares as integers.
// SSE2 and AVX2 have one instruction for the latter (a byte's sign bit to bit k);
// NEON has none, so these build the same bits from the compare's lanes (each 0
// or all ones).
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_LANES_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_LANES_KERNELS_H_

#include <cstdint>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>

namespace zrv::html {

// Lanes whose sign bit marks the bytes that are not plain: one of 0x22, 0x26,
// 0x27, 0x3C, 0x3E (0x26 and 0x27 are one compare once the low bit is set, 0x3C
// and 0x3E once bit 1 is), or 0x80 or more.
inline __m128i SpecialBytes(__m128i v) {
  __m128i s = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x22));
  s = _mm_or_si128(s, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x27)));
  s = _mm_or_si128(s, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E)));
  return _mm_or_si128(s, v);  // the sign bit marks bytes of 0x80 or more
}

ZRV_TARGET_AVX2 inline __m256i SpecialBytesAvx2(__m256i v) {
  __m256i s = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x22));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x27)));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8(0x3E)));
  return _mm256_or_si256(s, v);
}

}  // namespace zrv::html

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>

namespace zrv::html {

// Bit k for byte k of `lanes`, as _mm_movemask_epi8 gives it for a compare.
inline uint32_t ByteMask(uint8x16_t lanes) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(lanes, weights);
  return uint32_t{vaddv_u8(vget_low_u8(bits))} | uint32_t{vaddv_u8(vget_high_u8(bits))} << 8;
}

// Bits 2k and 2k + 1 for unit k of `lanes`, as _mm_movemask_epi8 gives them for
// a compare of 16-bit lanes.
inline uint32_t UnitByteMask(uint16x8_t lanes) { return ByteMask(vreinterpretq_u8_u16(lanes)); }

// Bit k for unit k of `lanes`.
inline uint32_t UnitMask(uint16x8_t lanes) {
  const uint16x8_t weights = {1, 2, 4, 8, 16, 32, 64, 128};
  return vaddvq_u16(vandq_u16(lanes, weights));
}

// The sign bit of each byte of `v` as an all-ones lane.
inline uint8x16_t HighBytes(uint8x16_t v) { return vcltzq_s8(vreinterpretq_s8_u8(v)); }

// All ones for the bytes that are not plain (see SpecialBytes).
inline uint8x16_t SpecialBytesNeon(uint8x16_t v) {
  uint8x16_t s = vceqq_u8(v, vdupq_n_u8(0x22));
  s = vorrq_u8(s, vceqq_u8(vorrq_u8(v, vdupq_n_u8(1)), vdupq_n_u8(0x27)));
  s = vorrq_u8(s, vceqq_u8(vorrq_u8(v, vdupq_n_u8(2)), vdupq_n_u8(0x3E)));
  return vorrq_u8(s, HighBytes(v));
}

}  // namespace zrv::html

#endif  // ZRV_NEON_KERNELS

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_LANES_KERNELS_H_
