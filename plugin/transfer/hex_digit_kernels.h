// The value of every byte of a vector read as a hex digit of either case, shared by
// the hex codec's lenient decoder and the quoted-printable decoder's escapes.
//
// A byte's value is c - '0' when that is at most 9, (c | 0x20) - 'a' + 10 when
// (c | 0x20) - 'a' is at most 5 (the OR folds upper case onto lower case and maps
// no other byte into 'a'..'f'), and 0 otherwise; the range tests are unsigned, as
// min(x, bound) == x.
#ifndef ZRV_PLUGIN_TRANSFER_HEX_DIGIT_KERNELS_H_
#define ZRV_PLUGIN_TRANSFER_HEX_DIGIT_KERNELS_H_

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>

namespace zrv {

// The values of the 32 bytes of `c`; `is_digit` marks the bytes that are digits.
ZRV_TARGET_AVX2 inline __m256i HexDigitValuesAvx2(__m256i c, __m256i& is_digit) {
  const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i l = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i decimal = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
  const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
  is_digit = _mm256_or_si256(decimal, letter);
  return _mm256_or_si256(_mm256_and_si256(decimal, d),
                         _mm256_and_si256(letter, _mm256_add_epi8(l, _mm256_set1_epi8(10))));
}

}  // namespace zrv

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>

namespace zrv {

// The values of the 16 bytes of `c`; `is_digit` marks the bytes that are digits.
inline uint8x16_t HexDigitValuesNeon(uint8x16_t c, uint8x16_t& is_digit) {
  const uint8x16_t d = vsubq_u8(c, vdupq_n_u8('0'));
  const uint8x16_t l = vsubq_u8(vorrq_u8(c, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
  const uint8x16_t decimal = vcleq_u8(d, vdupq_n_u8(9));
  const uint8x16_t letter = vcleq_u8(l, vdupq_n_u8(5));
  is_digit = vorrq_u8(decimal, letter);
  return vorrq_u8(vandq_u8(decimal, d), vandq_u8(letter, vaddq_u8(l, vdupq_n_u8(10))));
}

}  // namespace zrv

#endif  // ZRV_NEON_KERNELS

#endif  // ZRV_PLUGIN_TRANSFER_HEX_DIGIT_KERNELS_H_
