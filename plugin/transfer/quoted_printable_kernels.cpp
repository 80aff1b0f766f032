#include "transfer/quoted_printable_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "common/digits.h"
#include "transfer/hex_digit_kernels.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// ---------------------------------------------------------------------------
// Portable forms: no run kernel, and a fast path that takes nothing.

uint64_t NoPlainMasks(const unsigned char*) { return 0; }

unsigned char* DecodeNothing(const unsigned char*, uint32_t, uint32_t&, unsigned char* out) { return out; }

#if defined(ZRV_X86_KERNELS)
// The encoder's run kernels: for 32 (AVX2) or 16 (SSE2) bytes at `p`, a mask of
// those that are written as themselves (33..126 but "=") in the low half of the
// result and of those that are that or a blank in the high half. A byte b is in
// 33..126 when b - 33, unsigned, is at most 93.
ZRV_TARGET_AVX2 uint64_t PlainMasksAvx2(const unsigned char* p) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i t = _mm256_sub_epi8(c, _mm256_set1_epi8(33));
  const __m256i printable = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(93)), t);
  const __m256i literal = _mm256_andnot_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('=')), printable);
  const __m256i blank = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
                                        _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\t')));
  const auto literals = static_cast<uint32_t>(_mm256_movemask_epi8(literal));
  const auto plain = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(literal, blank)));
  return (uint64_t{plain} << 32) | literals;
}
#endif
#if defined(ZRV_X86_KERNELS)
uint64_t PlainMasksSse2(const unsigned char* p) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i t = _mm_sub_epi8(c, _mm_set1_epi8(33));
  const __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(93)), t);
  const __m128i literal = _mm_andnot_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('=')), printable);
  const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\t')));
  const auto literals = static_cast<uint32_t>(_mm_movemask_epi8(literal));
  const auto plain = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(literal, blank)));
  return (uint64_t{plain} << 32) | literals;
}
#endif

#if defined(ZRV_X86_KERNELS)
// The decoder's fast path: from `i` on, 16 bytes at a time, copies the bytes that
// stand for themselves and decodes every "=" with two hex digits. It stops at a
// line break, at any other "=" and when fewer than 32 bytes are left, all left to
// the general path. The "=" of a block are taken from a bit mask, so that the
// plain runs between them, short and of random lengths in the encoder's output,
// cost one 16-byte copy each and no branch per byte. A valid escape's digits are
// never "=", so clearing the lowest bit of the mask moves on to the next escape.
// Returns the new output cursor.
unsigned char* DecodeFastRunSse2(const unsigned char* data, uint32_t length, uint32_t& i,
                                 unsigned char* out) {
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  uint32_t k = i;
  while (length - k >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
    const auto breaks = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    // Only the bytes before the block's first line break are taken here.
    const uint32_t limit = breaks != 0 ? static_cast<uint32_t>(__builtin_ctz(breaks)) : 16;
    uint32_t escapes =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals))) & ((1u << limit) - 1);
    uint32_t p = 0;  // the block's bytes before p are consumed
    bool stopped = false;
    while (escapes != 0) {
      const auto at = static_cast<uint32_t>(__builtin_ctz(escapes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k + p)));
      out += at - p;
      const uint32_t high = kHexDigitValues[data[k + at + 1]];
      const uint32_t low = kHexDigitValues[data[k + at + 2]];
      if (((high | low) & kNotAHexDigit) != 0) {
        p = at;
        stopped = true;
        break;
      }
      *out++ = static_cast<unsigned char>((high << 4) | low);
      p = at + 3;
      escapes &= escapes - 1;
    }
    if (!stopped && p < limit) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k + p)));
      out += limit - p;
      p = limit;
    }
    k += p;
    if (stopped || limit < 16) break;
  }
  i = k;
  return out;
}
#endif

#if defined(ZRV_X86_KERNELS)
// For each 8-bit mask, the positions of its set bits in ascending order: the byte
// shuffle that packs the kept bytes of an 8-byte group to its front. The unused
// tail of an entry selects byte 0; whatever lands there is overwritten by the next
// group's store or lies past the output.
constexpr std::array<uint64_t, 256> MakePackShuffles() {
  std::array<uint64_t, 256> shuffles{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint64_t entry = 0;
    uint32_t slot = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      if ((m >> b) & 1) entry |= uint64_t{b} << (8 * slot++);
    }
    shuffles[m] = entry;
  }
  return shuffles;
}
constexpr std::array<uint64_t, 256> kPackShuffles = MakePackShuffles();
static_assert(kPackShuffles[0xFF] == 0x0706050403020100 && kPackShuffles[0x82] == 0x0701);

ZRV_TARGET_AVX2 inline uint64_t ByteMaskAvx2(__m256i v) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v))};
}

// The decoder's fast path for AVX2: from `i` on, 32 bytes at a time with no
// branch per piece, however dense its escapes, line breaks or broken escapes (it
// branches on the data only to copy a block of plain bytes as it is, and at a cut). Where a piece begins (any byte that is not the second or third byte of
// an "=" piece, nor the second byte of a two-byte line break) is told by bit masks
// over the block, so that every byte's fate is known at once:
//   "=" CR LF, "=" LF CR   soft break: nothing
//   "=" CR, "=" LF         soft break: nothing (the byte after them is not taken)
//   "=" x y, any other x   the byte that the hex digits x y spell, or nothing
//   CR LF, LF CR           one LF, written at the first byte
//   lone CR or LF          one LF
//   any other byte         itself
// and the kept bytes are packed together eight at a time through a shuffle table.
// The block is cut at the first piece whose extent depends on more than the bytes
// next to it, which the general path takes: "=" before a blank (it drops the rest
// of its line), "=" with another "=" among its next two bytes (which of them
// begins a piece depends on what came before), and a line break whose second byte
// could itself pair with the next one (CR LF CR: the first pairing wins). No piece
// before the cut reaches past it, as each of those is the earliest of its kind.
// Everything is left to the general path when fewer than 34 bytes are left (the
// last "=" of a block reads two bytes past it); a piece may end one or two bytes
// into the next block, which then starts with those bytes dropped. Returns the new
// output cursor; the stores reach at most 32 bytes past it, within bytes already
// read.
ZRV_TARGET_AVX2 unsigned char* DecodeFastRunAvx2(const unsigned char* data, uint32_t length, uint32_t& i,
                                                 unsigned char* out) {
  const __m256i equals = _mm256_set1_epi8('=');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i high_nibble = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i cr_to_lf = _mm256_set1_epi8('\r' ^ '\n');
  const __m256i second_group = _mm256_setr_epi64x(0, 0x0808080808080808, 0, 0x0808080808080808);
  uint32_t k = i;
  // The first bytes of the block that belong to the previous block's last piece.
  uint64_t carried = 0;
  while (length - k >= 34) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k));
    const __m256i eq = _mm256_cmpeq_epi8(v0, equals);
    const __m256i cr0 = _mm256_cmpeq_epi8(v0, cr);
    const __m256i lf0 = _mm256_cmpeq_epi8(v0, lf);
    const __m256i break0 = _mm256_or_si256(cr0, lf0);
    // A block of bytes that all stand for themselves is copied as it is: most of
    // a text's blocks, and of a noisy input's. One test for both conditions, not
    // two branches: `carried` alone is a coin toss where escapes are dense.
    const uint64_t e = ByteMaskAvx2(eq);
    const uint64_t b = ByteMaskAvx2(break0);
    if ((e | b | carried) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v0);
      out += 32;
      k += 32;
      continue;
    }
    // Bytes 1..32 and 2..33 of the block: what follows each byte, and the byte
    // after that.
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k + 2));
    __m256i digit1;
    __m256i digit2;
    const __m256i high = HexDigitValuesAvx2(v1, digit1);
    const __m256i low = HexDigitValuesAvx2(v2, digit2);
    // Both values are at most 15, so the 16-bit shift moves no bit across a byte.
    const __m256i decoded = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(high, 4), high_nibble), low);
    const __m256i cr1 = _mm256_cmpeq_epi8(v1, cr);
    const __m256i lf1 = _mm256_cmpeq_epi8(v1, lf);
    const __m256i cr2 = _mm256_cmpeq_epi8(v2, cr);
    const __m256i lf2 = _mm256_cmpeq_epi8(v2, lf);
    const __m256i break1 = _mm256_or_si256(cr1, lf1);
    // A line break byte followed by its partner, at the byte and at the next one.
    const __m256i pair0 = _mm256_or_si256(_mm256_and_si256(cr0, lf1), _mm256_and_si256(lf0, cr1));
    const __m256i pair1 = _mm256_or_si256(_mm256_and_si256(cr1, lf2), _mm256_and_si256(lf1, cr2));
    // The "=" pieces of three bytes: all but a soft break of two.
    const __m256i three = _mm256_andnot_si256(_mm256_andnot_si256(pair1, break1), eq);
    const __m256i escape = _mm256_and_si256(eq, _mm256_and_si256(digit1, digit2));
    const __m256i blank1 = _mm256_or_si256(_mm256_cmpeq_epi8(v1, space), _mm256_cmpeq_epi8(v1, tab));
    const __m256i unsure =
        _mm256_or_si256(blank1, _mm256_or_si256(_mm256_cmpeq_epi8(v1, equals), _mm256_cmpeq_epi8(v2, equals)));
    // Bit p of each mask stands for byte p of the block; bits 32 and 33 of the
    // shifted ones for the two bytes after it.
    const uint64_t trailing = (e << 1) | (ByteMaskAvx2(three) << 2) | carried;
    const uint64_t pairs = ByteMaskAvx2(pair0) & b & ~trailing;
    const uint64_t second = pairs << 1;
    const uint64_t odd = (ByteMaskAvx2(_mm256_and_si256(eq, unsure)) | (pairs & ByteMaskAvx2(pair1))) & 0xFFFFFFFF;
    const uint64_t dropped = trailing | second | (e & ~ByteMaskAvx2(escape));
    // The bytes before the first odd one; all of them when there is none.
    const uint64_t keep = ~dropped & (odd - 1) & ~odd & 0xFFFFFFFF;
    // Every line break that stays is written as LF (CR ^ 7 == LF).
    const __m256i values = _mm256_blendv_epi8(_mm256_xor_si256(v0, _mm256_and_si256(cr0, cr_to_lf)), decoded, eq);
    const __m256i shuffle = _mm256_add_epi8(
        _mm256_setr_epi64x(static_cast<int64_t>(kPackShuffles[keep & 0xFF]),
                           static_cast<int64_t>(kPackShuffles[(keep >> 8) & 0xFF]),
                           static_cast<int64_t>(kPackShuffles[(keep >> 16) & 0xFF]),
                           static_cast<int64_t>(kPackShuffles[(keep >> 24) & 0xFF])),
        second_group);
    const __m256i packed = _mm256_shuffle_epi8(values, shuffle);
    const __m128i front = _mm256_castsi256_si128(packed);
    const __m128i back = _mm256_extracti128_si256(packed, 1);
    // Unaligned 8-byte stores of each half (movhps, not a store through double*,
    // which would claim an alignment the output does not have).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), front);
    out += __builtin_popcountll(keep & 0xFF);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(front));
    out += __builtin_popcountll(keep & 0xFF00);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), back);
    out += __builtin_popcountll(keep & 0xFF0000);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(back));
    out += __builtin_popcountll(keep & 0xFF000000);
    if (odd != 0) {
      i = k + static_cast<uint32_t>(__builtin_ctzll(odd));
      return out;
    }
    carried = (trailing | second) >> 32;
    k += 32;
  }
  i = k + static_cast<uint32_t>(carried > 1 ? 2 : carried);
  return out;
}
#endif


#if defined(ZRV_NEON_KERNELS)

// One bit per byte of a comparison result (0 or 0xFF in each lane), byte i in bit i.
inline uint32_t ByteMaskNeon(uint8x16_t v) {
  static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(v, vld1q_u8(kBits));
  return vaddv_u8(vget_low_u8(bits)) | (static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
}

// As PlainMasksSse2.
uint64_t PlainMasksNeon(const unsigned char* p) {
  const uint8x16_t c = vld1q_u8(p);
  const uint8x16_t printable = vcleq_u8(vsubq_u8(c, vdupq_n_u8(33)), vdupq_n_u8(93));
  const uint8x16_t literal = vbicq_u8(printable, vceqq_u8(c, vdupq_n_u8('=')));
  const uint8x16_t blank = vorrq_u8(vceqq_u8(c, vdupq_n_u8(' ')), vceqq_u8(c, vdupq_n_u8('\t')));
  const uint32_t literals = ByteMaskNeon(literal);
  const uint32_t plain = ByteMaskNeon(vorrq_u8(literal, blank));
  return (uint64_t{plain} << 32) | literals;
}

// As DecodeFastRunSse2.
unsigned char* DecodeFastRunNeon(const unsigned char* data, uint32_t length, uint32_t& i, unsigned char* out) {
  const uint8x16_t equals = vdupq_n_u8('=');
  const uint8x16_t cr = vdupq_n_u8('\r');
  const uint8x16_t lf = vdupq_n_u8('\n');
  uint32_t k = i;
  while (length - k >= 32) {
    const uint8x16_t v = vld1q_u8(data + k);
    const uint32_t breaks = ByteMaskNeon(vorrq_u8(vceqq_u8(v, cr), vceqq_u8(v, lf)));
    // Only the bytes before the block's first line break are taken here.
    const uint32_t limit = breaks != 0 ? static_cast<uint32_t>(__builtin_ctz(breaks)) : 16;
    uint32_t escapes = ByteMaskNeon(vceqq_u8(v, equals)) & ((1u << limit) - 1);
    uint32_t p = 0;  // the block's bytes before p are consumed
    bool stopped = false;
    while (escapes != 0) {
      const auto at = static_cast<uint32_t>(__builtin_ctz(escapes));
      vst1q_u8(out, vld1q_u8(data + k + p));
      out += at - p;
      const uint32_t high = kHexDigitValues[data[k + at + 1]];
      const uint32_t low = kHexDigitValues[data[k + at + 2]];
      if (((high | low) & kNotAHexDigit) != 0) {
        p = at;
        stopped = true;
        break;
      }
      *out++ = static_cast<unsigned char>((high << 4) | low);
      p = at + 3;
      escapes &= escapes - 1;
    }
    if (!stopped && p < limit) {
      vst1q_u8(out, vld1q_u8(data + k + p));
      out += limit - p;
      p = limit;
    }
    k += p;
    if (stopped || limit < 16) break;
  }
  i = k;
  return out;
}

#endif  // ZRV_NEON_KERNELS

QuotedPrintableKernels KernelsFor(CpuLevel level) {
  QuotedPrintableKernels kernels = {0, NoPlainMasks, DecodeNothing};
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kSse2)) kernels = {16, PlainMasksSse2, DecodeFastRunSse2};
  if (Includes(level, CpuLevel::kAvx2)) kernels = {32, PlainMasksAvx2, DecodeFastRunAvx2};
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) kernels = {16, PlainMasksNeon, DecodeFastRunNeon};
#endif
  (void)level;
  return kernels;
}

}  // namespace

const QuotedPrintableKernels& ChosenQuotedPrintableKernels() {
  static const QuotedPrintableKernels kernels = KernelsFor(SimdLevel());
  return kernels;
}

}  // namespace zrv
