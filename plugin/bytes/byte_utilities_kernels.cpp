#include "bytes/byte_utilities_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/copy_bytes.h"
#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// Each vector form takes whole blocks from *at on and moves *at past them, leaving
// the rest to the next narrower form, down to a byte-wise tail; none reads past the
// end of its input.

// ---------------------------------------------------------------------------
// Counting one byte

#if defined(ZRV_X86_KERNELS)
// Counts the bytes equal to `c` in whole blocks of 64 from *at on, and moves *at
// past them.
ZRV_TARGET_AVX2 size_t CountByteAvx2(const unsigned char* p, size_t n, unsigned char c, size_t* at) {
  const __m256i needle = _mm256_set1_epi8(static_cast<char>(c));
  const __m256i zero = _mm256_setzero_si256();
  size_t i = *at;
  uint64_t count = 0;
  while (i + 64 <= n) {
    size_t rounds = (n - i) / 64;
    if (rounds > 255) rounds = 255;
    __m256i lanes0 = zero;
    __m256i lanes1 = zero;
    for (size_t r = 0; r < rounds; ++r, i += 64) {
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
      // A match compares as -1, so subtracting adds one to the lane.
      lanes0 = _mm256_sub_epi8(lanes0, _mm256_cmpeq_epi8(v0, needle));
      lanes1 = _mm256_sub_epi8(lanes1, _mm256_cmpeq_epi8(v1, needle));
    }
    const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(lanes0, zero), _mm256_sad_epu8(lanes1, zero));
    // A 64-bit lane sums at most 2 x 8 x 255, so 32 bits carry the total, and the
    // reduction stays in vectors (a 32-bit build has no 64-bit extracts).
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    count += static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves))));
  }
  *at = i;
  return static_cast<size_t>(count);
}
#endif

#if defined(ZRV_X86_KERNELS)
// 16 bytes at a time: each lane counts its own matches in eight bits, and the
// lanes are summed before any can pass 255.
size_t CountByteSse2(const unsigned char* p, size_t n, unsigned char c, size_t* at) {
  size_t count = 0;
  size_t i = *at;
  const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
  const __m128i zero = _mm_setzero_si128();
  constexpr size_t kRoundsPerSum = 255;
  while (i + 16 <= n) {
    size_t rounds = (n - i) / 16;
    if (rounds > kRoundsPerSum) rounds = kRoundsPerSum;
    __m128i lanes = zero;
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // A match compares as -1, so subtracting adds one to the lane.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, needle));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
  *at = i;
  return count;
}
#endif

#if defined(ZRV_NEON_KERNELS)
// As CountByteSse2; the lanes are summed by a widening add across the vector.
size_t CountByteNeon(const unsigned char* p, size_t n, unsigned char c, size_t* at) {
  size_t count = 0;
  size_t i = *at;
  const uint8x16_t needle = vdupq_n_u8(c);
  constexpr size_t kRoundsPerSum = 255;
  while (i + 16 <= n) {
    size_t rounds = (n - i) / 16;
    if (rounds > kRoundsPerSum) rounds = kRoundsPerSum;
    uint8x16_t lanes = vdupq_n_u8(0);
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      // A match compares as 0xFF, so subtracting adds one to the lane.
      lanes = vsubq_u8(lanes, vceqq_u8(vld1q_u8(p + i), needle));
    }
    count += vaddlvq_u8(lanes);
  }
  *at = i;
  return count;
}
#endif

size_t CountByteTail(const unsigned char* p, size_t n, unsigned char c, size_t i) {
  size_t count = 0;
  for (; i < n; ++i) count += p[i] == c ? 1 : 0;
  return count;
}

size_t CountByteScalar(const unsigned char* p, size_t n, unsigned char c) { return CountByteTail(p, n, c, 0); }

#if defined(ZRV_X86_KERNELS)
size_t CountByteSse2Form(const unsigned char* p, size_t n, unsigned char c) {
  size_t i = 0;
  const size_t count = CountByteSse2(p, n, c, &i);
  return count + CountByteTail(p, n, c, i);
}

size_t CountByteAvx2Form(const unsigned char* p, size_t n, unsigned char c) {
  size_t i = 0;
  size_t count = CountByteAvx2(p, n, c, &i);
  count += CountByteSse2(p, n, c, &i);
  return count + CountByteTail(p, n, c, i);
}
#endif

#if defined(ZRV_NEON_KERNELS)
size_t CountByteNeonForm(const unsigned char* p, size_t n, unsigned char c) {
  size_t i = 0;
  const size_t count = CountByteNeon(p, n, c, &i);
  return count + CountByteTail(p, n, c, i);
}
#endif

// ---------------------------------------------------------------------------
// Counting a find of two bytes or more
//
// A position is a candidate only when its first, middle and last bytes match those
// of the find; 64 or sixteen positions are screened at once, and each candidate is
// then compared in full. Three bytes rather than the two ends, because in text the
// ends alone pass about one position in a hundred, and each false candidate costs a
// mispredicted branch. The count is that of testing every position in turn and
// resuming after each match: candidates that a match covers are dropped.

// Whether the `k` bytes at `s` equal those at `find`, for k >= 2, once the first
// bytes are known to match. Finds of up to 16 bytes are compared as two overlapping
// words, which costs less than a call to memcmp at the rate candidates turn up in
// text.
inline bool SameBytes(const unsigned char* s, const unsigned char* find, size_t k) {
  if (k <= 3) return s[1] == find[1] && s[k - 1] == find[k - 1];
  if (k <= 8) {
    uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, s, 4);
    std::memcpy(&y0, find, 4);
    std::memcpy(&x1, s + k - 4, 4);
    std::memcpy(&y1, find + k - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (k <= 16) {
    uint64_t x0, y0, x1, y1;
    std::memcpy(&x0, s, 8);
    std::memcpy(&y0, find, 8);
    std::memcpy(&x1, s + k - 8, 8);
    std::memcpy(&y1, find + k - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  return std::memcmp(s, find, k) == 0;
}

// The matches among the candidates of one screened block of `width` (at most 64)
// positions from p, bit i of `mask` standing for p + i: each candidate is compared
// in full, and those a match covers are dropped. Adds the matches to *count and
// gives the first position not yet decided.
inline size_t ResolveCandidates(const unsigned char* s, const unsigned char* find, size_t k, size_t p,
                                uint64_t mask, size_t width, size_t* count) {
  while (mask != 0) {
    const auto bit = static_cast<size_t>(__builtin_ctzll(mask));
    const size_t q = p + bit;
    if (SameBytes(s + q, find, k)) {
      ++*count;
      const size_t resume = q + k;
      if (resume >= p + width) return resume;
      mask &= ~((uint64_t{1} << (resume - p)) - 1);  // candidates the match covers
    } else {
      mask &= mask - 1;
    }
  }
  return p + width;
}
#if defined(ZRV_X86_KERNELS)
// One bit for each of the 32 positions from `block` on whose first, middle and last
// bytes match those of the find.
ZRV_TARGET_AVX2 inline uint64_t ScreenAvx2(const unsigned char* block, size_t middle, size_t k, __m256i first,
                                           __m256i centre, __m256i last) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + middle));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + k - 1));
  const __m256i hits = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, centre)),
                                        _mm256_cmpeq_epi8(c, last));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

// The screening of CountBytes below, 64 positions at a time, from *at on while
// whole blocks remain; *at ends at the first position not yet decided.
ZRV_TARGET_AVX2 size_t CountBytesAvx2(const unsigned char* s, size_t n, const unsigned char* find, size_t k,
                                      size_t* at) {
  const size_t middle = k / 2;
  const __m256i first = _mm256_set1_epi8(static_cast<char>(find[0]));
  const __m256i centre = _mm256_set1_epi8(static_cast<char>(find[middle]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(find[k - 1]));
  size_t count = 0;
  size_t p = *at;
  // Every load of a block stays inside `s`: the last one ends at p + k + 62.
  while (k + 63 <= n && p <= n - k - 63) {
    const uint64_t mask = ScreenAvx2(s + p, middle, k, first, centre, last) |
                          (ScreenAvx2(s + p + 32, middle, k, first, centre, last) << 32);
    p = ResolveCandidates(s, find, k, p, mask, 64, &count);
  }
  *at = p;
  return count;
}
#endif

#if defined(ZRV_X86_KERNELS)
// 16 positions at a time, from *at on while whole blocks remain; *at ends at the
// first position not yet decided.
size_t CountBytesSse2(const unsigned char* s, size_t n, const unsigned char* find, size_t k, size_t* at) {
  size_t count = 0;
  size_t p = *at;
  const size_t middle = k / 2;
  const __m128i first = _mm_set1_epi8(static_cast<char>(find[0]));
  const __m128i centre = _mm_set1_epi8(static_cast<char>(find[middle]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(find[k - 1]));
  // Every load of a block stays inside `s`: the last one ends at p + k + 14.
  while (k + 15 <= n && p <= n - k - 15) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i body = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + middle));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + k - 1));
    const __m128i hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(body, centre)),
                                       _mm_cmpeq_epi8(tail, last));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
    p = ResolveCandidates(s, find, k, p, mask, 16, &count);
  }
  *at = p;
  return count;
}
#endif

#if defined(ZRV_NEON_KERNELS)
// One bit per byte of a comparison result (0 or 0xFF in each lane), byte i in bit
// i: NEON has no byte mask move, so each lane keeps its own bit and the halves are
// summed across.
inline uint32_t ByteMaskNeon(uint8x16_t v) {
  static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(v, vld1q_u8(kBits));
  return vaddv_u8(vget_low_u8(bits)) | (static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
}

// As CountBytesSse2.
size_t CountBytesNeon(const unsigned char* s, size_t n, const unsigned char* find, size_t k, size_t* at) {
  size_t count = 0;
  size_t p = *at;
  const size_t middle = k / 2;
  const uint8x16_t first = vdupq_n_u8(find[0]);
  const uint8x16_t centre = vdupq_n_u8(find[middle]);
  const uint8x16_t last = vdupq_n_u8(find[k - 1]);
  while (k + 15 <= n && p <= n - k - 15) {
    const uint8x16_t hits = vandq_u8(vandq_u8(vceqq_u8(vld1q_u8(s + p), first), vceqq_u8(vld1q_u8(s + p + middle), centre)),
                                     vceqq_u8(vld1q_u8(s + p + k - 1), last));
    // Most blocks hold no candidate: one test across the vector before the mask.
    if (vmaxvq_u8(hits) == 0) {
      p += 16;
      continue;
    }
    p = ResolveCandidates(s, find, k, p, ByteMaskNeon(hits), 16, &count);
  }
  *at = p;
  return count;
}
#endif

size_t CountBytesTail(const unsigned char* s, size_t n, const unsigned char* find, size_t k, size_t p) {
  size_t count = 0;
  while (p + k <= n) {
    if (s[p] == find[0] && SameBytes(s + p, find, k)) {
      ++count;
      p += k;
    } else {
      ++p;
    }
  }
  return count;
}

size_t CountBytesScalar(const unsigned char* s, size_t n, const unsigned char* find, size_t k) {
  return CountBytesTail(s, n, find, k, 0);
}

#if defined(ZRV_X86_KERNELS)
size_t CountBytesSse2Form(const unsigned char* s, size_t n, const unsigned char* find, size_t k) {
  size_t p = 0;
  const size_t count = CountBytesSse2(s, n, find, k, &p);
  return count + CountBytesTail(s, n, find, k, p);
}

size_t CountBytesAvx2Form(const unsigned char* s, size_t n, const unsigned char* find, size_t k) {
  size_t p = 0;
  size_t count = CountBytesAvx2(s, n, find, k, &p);
  count += CountBytesSse2(s, n, find, k, &p);
  return count + CountBytesTail(s, n, find, k, p);
}
#endif

#if defined(ZRV_NEON_KERNELS)
size_t CountBytesNeonForm(const unsigned char* s, size_t n, const unsigned char* find, size_t k) {
  size_t p = 0;
  const size_t count = CountBytesNeon(s, n, find, k, &p);
  return count + CountBytesTail(s, n, find, k, p);
}
#endif

// ---------------------------------------------------------------------------
// ASCII tests

// The three rules of the ASCII test, each a range of byte values.
enum class AsciiRule {
  kBelow80,    // 0x00..0x7F
  kPrintable,  // 0x20..0x7F
  kNoControl,  // 0x20..0xFF
};

constexpr bool Passes(AsciiRule rule, unsigned char c) {
  switch (rule) {
    case AsciiRule::kBelow80:
      return c < 0x80;
    case AsciiRule::kPrintable:
      return c >= 0x20 && c < 0x80;
    case AsciiRule::kNoControl:
      return c >= 0x20;
  }
  return false;
}

// The block-wise forms test a whole block with one check: the bytes of the block
// are folded into one vector (their OR, or their least value) and only that is
// compared, so a failing byte is found within the block it lies in. Read as signed
// values, 0x20..0x7F are exactly the bytes of 0x20 or more, which makes the
// printable range one comparison too.
#if defined(ZRV_X86_KERNELS)
// Two vectors folded into one that fails the rule's check whenever either does.
template <AsciiRule Rule>
ZRV_TARGET_AVX2 inline __m256i FoldAvx2(__m256i x, __m256i y) {
  if constexpr (Rule == AsciiRule::kBelow80) return _mm256_or_si256(x, y);
  if constexpr (Rule == AsciiRule::kPrintable) return _mm256_min_epi8(x, y);
  return _mm256_min_epu8(x, y);
}

// Tests whole blocks of 256 bytes from *at on; false as soon as one fails, else
// true with *at past the last whole block.
template <AsciiRule Rule>
ZRV_TARGET_AVX2 bool PassesAvx2(const unsigned char* p, size_t n, size_t* at) {
  size_t i = *at;
  for (; i + 256 <= n; i += 256) {
    const auto* v = reinterpret_cast<const __m256i*>(p + i);
    const __m256i x0 = FoldAvx2<Rule>(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1));
    const __m256i x1 = FoldAvx2<Rule>(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3));
    const __m256i x2 = FoldAvx2<Rule>(_mm256_loadu_si256(v + 4), _mm256_loadu_si256(v + 5));
    const __m256i x3 = FoldAvx2<Rule>(_mm256_loadu_si256(v + 6), _mm256_loadu_si256(v + 7));
    const __m256i folded = FoldAvx2<Rule>(FoldAvx2<Rule>(x0, x1), FoldAvx2<Rule>(x2, x3));
    bool fails;
    if constexpr (Rule == AsciiRule::kBelow80) {
      fails = _mm256_movemask_epi8(folded) != 0;
    } else if constexpr (Rule == AsciiRule::kPrintable) {
      fails = _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), folded)) != 0;
    } else {
      const __m256i ok = _mm256_cmpeq_epi8(_mm256_max_epu8(folded, _mm256_set1_epi8(0x20)), folded);
      fails = _mm256_movemask_epi8(ok) != -1;
    }
    if (fails) return false;
  }
  *at = i;
  return true;
}
#endif

#if defined(ZRV_X86_KERNELS)
// As PassesAvx2, in blocks of 64 bytes. SSE2 has no signed byte minimum; flipping
// the top bit turns signed order into unsigned order, where 0x20 becomes 0xA0.
template <AsciiRule Rule>
bool PassesSse2(const unsigned char* p, size_t n, size_t* at) {
  size_t i = *at;
  for (; i + 64 <= n; i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    __m128i a = _mm_loadu_si128(v);
    __m128i b = _mm_loadu_si128(v + 1);
    __m128i c = _mm_loadu_si128(v + 2);
    __m128i d = _mm_loadu_si128(v + 3);
    bool fails;
    if constexpr (Rule == AsciiRule::kBelow80) {
      fails = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0;
    } else {
      unsigned char bound = 0x20;
      if constexpr (Rule == AsciiRule::kPrintable) {
        const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
        a = _mm_xor_si128(a, top);
        b = _mm_xor_si128(b, top);
        c = _mm_xor_si128(c, top);
        d = _mm_xor_si128(d, top);
        bound = 0xA0;
      }
      const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
      const __m128i ok = _mm_cmpeq_epi8(_mm_max_epu8(least, _mm_set1_epi8(static_cast<char>(bound))), least);
      fails = _mm_movemask_epi8(ok) != 0xFFFF;
    }
    if (fails) return false;
  }
  *at = i;
  return true;
}
#endif

#if defined(ZRV_NEON_KERNELS)
// As PassesSse2, in blocks of 64 bytes; NEON has signed and unsigned byte minima.
template <AsciiRule Rule>
bool PassesNeon(const unsigned char* p, size_t n, size_t* at) {
  size_t i = *at;
  for (; i + 64 <= n; i += 64) {
    const uint8x16_t a = vld1q_u8(p + i);
    const uint8x16_t b = vld1q_u8(p + i + 16);
    const uint8x16_t c = vld1q_u8(p + i + 32);
    const uint8x16_t d = vld1q_u8(p + i + 48);
    bool fails;
    if constexpr (Rule == AsciiRule::kBelow80) {
      fails = vmaxvq_u8(vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d))) >= 0x80;
    } else if constexpr (Rule == AsciiRule::kPrintable) {
      const int8x16_t least = vminq_s8(vminq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b)),
                                       vminq_s8(vreinterpretq_s8_u8(c), vreinterpretq_s8_u8(d)));
      fails = vminvq_s8(least) < 0x20;
    } else {
      fails = vminvq_u8(vminq_u8(vminq_u8(a, b), vminq_u8(c, d))) < 0x20;
    }
    if (fails) return false;
  }
  *at = i;
  return true;
}
#endif

template <AsciiRule Rule>
bool PassesTail(const unsigned char* p, size_t n, size_t i) {
  for (; i < n; ++i) {
    if (!Passes(Rule, p[i])) return false;
  }
  return true;
}

template <AsciiRule Rule>
bool AllPassScalar(const unsigned char* p, size_t n) {
  return PassesTail<Rule>(p, n, 0);
}

#if defined(ZRV_X86_KERNELS)
template <AsciiRule Rule>
bool AllPassSse2(const unsigned char* p, size_t n) {
  size_t i = 0;
  return PassesSse2<Rule>(p, n, &i) && PassesTail<Rule>(p, n, i);
}

template <AsciiRule Rule>
bool AllPassAvx2(const unsigned char* p, size_t n) {
  size_t i = 0;
  return PassesAvx2<Rule>(p, n, &i) && PassesSse2<Rule>(p, n, &i) && PassesTail<Rule>(p, n, i);
}
#endif

#if defined(ZRV_NEON_KERNELS)
template <AsciiRule Rule>
bool AllPassNeon(const unsigned char* p, size_t n) {
  size_t i = 0;
  return PassesNeon<Rule>(p, n, &i) && PassesTail<Rule>(p, n, i);
}
#endif

// ---------------------------------------------------------------------------
// Replacement of non-printable bytes

// Read as signed values, the printable bytes 0x20..0x7F are exactly those above
// 0x1F, so one comparison picks the bytes to keep.
#if defined(ZRV_X86_KERNELS)
// Writes the whole blocks of 32 bytes from *at on and moves *at past them.
ZRV_TARGET_AVX2 void ReplaceAvx2(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out,
                                 size_t* at) {
  const __m256i below = _mm256_set1_epi8(0x1F);
  const __m256i fill = _mm256_set1_epi8(static_cast<char>(replacement));
  size_t i = *at;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i keep = _mm256_cmpgt_epi8(v, below);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(fill, v, keep));
  }
  *at = i;
}
#endif

#if defined(ZRV_X86_KERNELS)
void ReplaceSse2(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out, size_t* at) {
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i fill = _mm_set1_epi8(static_cast<char>(replacement));
  size_t i = *at;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i keep = _mm_cmpgt_epi8(v, below);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, fill)));
  }
  *at = i;
}
#endif

#if defined(ZRV_NEON_KERNELS)
void ReplaceNeon(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out, size_t* at) {
  const int8x16_t below = vdupq_n_s8(0x1F);
  const uint8x16_t fill = vdupq_n_u8(replacement);
  size_t i = *at;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    const uint8x16_t keep = vcgtq_s8(vreinterpretq_s8_u8(v), below);
    vst1q_u8(out + i, vbslq_u8(keep, v, fill));
  }
  *at = i;
}
#endif

void ReplaceTail(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out, size_t i) {
  for (; i < n; ++i) {
    const unsigned char c = in[i];
    out[i] = c >= 0x20 && c < 0x80 ? c : replacement;
  }
}

void ReplaceScalar(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out) {
  ReplaceTail(in, n, replacement, out, 0);
}

#if defined(ZRV_X86_KERNELS)
void ReplaceSse2Form(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out) {
  size_t i = 0;
  ReplaceSse2(in, n, replacement, out, &i);
  ReplaceTail(in, n, replacement, out, i);
}

void ReplaceAvx2Form(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out) {
  size_t i = 0;
  ReplaceAvx2(in, n, replacement, out, &i);
  ReplaceSse2(in, n, replacement, out, &i);
  ReplaceTail(in, n, replacement, out, i);
}
#endif

#if defined(ZRV_NEON_KERNELS)
void ReplaceNeonForm(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out) {
  size_t i = 0;
  ReplaceNeon(in, n, replacement, out, &i);
  ReplaceTail(in, n, replacement, out, i);
}
#endif

// ---------------------------------------------------------------------------
// Streaming copy

#if defined(ZRV_X86_KERNELS)
// The low-level layer's 32-byte streaming copy (lowlevel/copy_kernels.h), which the
// host's copy of large strings uses too; the stores are fenced before it returns.
void StreamCopyAvx2(unsigned char* out, const unsigned char* in, size_t n) {
  lowlevel::Avx2CopyKernels().stream(out, in, n);
}
#endif

void CopyCached(unsigned char* out, const unsigned char* in, size_t n) { CopyBytes(out, in, n); }

ByteUtilityKernels KernelsFor(CpuLevel level) {
  ByteUtilityKernels kernels = {CountByteScalar,
                                CountBytesScalar,
                                AllPassScalar<AsciiRule::kBelow80>,
                                AllPassScalar<AsciiRule::kPrintable>,
                                AllPassScalar<AsciiRule::kNoControl>,
                                ReplaceScalar,
                                CopyCached};
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kSse2)) {
    kernels = {CountByteSse2Form,
               CountBytesSse2Form,
               AllPassSse2<AsciiRule::kBelow80>,
               AllPassSse2<AsciiRule::kPrintable>,
               AllPassSse2<AsciiRule::kNoControl>,
               ReplaceSse2Form,
               CopyCached};
  }
  if (Includes(level, CpuLevel::kAvx2)) {
    kernels = {CountByteAvx2Form,
               CountBytesAvx2Form,
               AllPassAvx2<AsciiRule::kBelow80>,
               AllPassAvx2<AsciiRule::kPrintable>,
               AllPassAvx2<AsciiRule::kNoControl>,
               ReplaceAvx2Form,
               StreamCopyAvx2};
  }
#elif defined(ZRV_NEON_KERNELS)
  // NEON has no streaming store to copy with: long copies go through the cache.
  if (Includes(level, CpuLevel::kNeon)) {
    kernels = {CountByteNeonForm,
               CountBytesNeonForm,
               AllPassNeon<AsciiRule::kBelow80>,
               AllPassNeon<AsciiRule::kPrintable>,
               AllPassNeon<AsciiRule::kNoControl>,
               ReplaceNeonForm,
               CopyCached};
  }
#endif
  (void)level;
  return kernels;
}

}  // namespace

const ByteUtilityKernels& ChosenByteUtilityKernels() {
  static const ByteUtilityKernels kernels = KernelsFor(SimdLevel());
  return kernels;
}

}  // namespace zrv
