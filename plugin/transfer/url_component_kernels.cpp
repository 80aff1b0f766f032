/*
 * Encodes, decodes and checks percent-encoded bytes through a set of three functions, written once
 * in portable form and again for AVX2 and NEON where the build enables them. ChooseKernels picks a
 * set by CPU level, and the choice is then kept for the life of the program. The vector functions
 * work through whole blocks and pass the tail to the scalar ones, so all sets have to give the
 * same result. Encoders store more than they advance and need spare room after the text, while
 * decoders stay within an output as long as the input.
 */
#include "transfer/url_component_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "common/digits.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif
#if defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// ---------------------------------------------------------------------------
// Portable forms. They take whatever the vector forms leave over, and
// everything at the scalar level.

size_t EncodeScalar(const unsigned char* in, size_t length, const UrlComponentForm& form, char* out) {
  char* next = out;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char b = in[i];
    // Four bytes are copied whatever the length, and the next copy overwrites the surplus. After
    // the last input byte up to three surplus bytes remain past the text, so even a single kept
    // letter needs four bytes of room.
    std::memcpy(next, form.text[b].data(), 4);
    next += form.length[b];
  }
  return static_cast<size_t>(next - out);
}

// The byte of "%" and the two digits after it at `at`, or -1 when they are not
// two digits; the caller has checked that both are inside the text.
inline int EscapedByte(const unsigned char* at) {
  const uint8_t high = kHexDigitValues[at[1]];
  const uint8_t low = kHexDigitValues[at[2]];
  // A non-digit carries the kNotAHexDigit bit in the table, so OR-ing the two values tests both at
  // once. For "%C3" the values 12 and 3 pass and give 12 * 16 + 3 = 195.
  if (((high | low) & kNotAHexDigit) != 0) return -1;
  return (high << 4) | low;
}

// Each turn writes one byte for one or three bytes read, so `o` never passes `i` and `length`
// bytes of output are enough. A malformed escape ends the call at once, with the bytes before it
// already written.
size_t DecodeScalar(const unsigned char* in, size_t length, bool plusIsSpace, unsigned char* out) {
  const unsigned char plus = plusIsSpace ? ' ' : '+';
  size_t o = 0;
  size_t i = 0;
  while (i < length) {
    const unsigned char c = in[i];
    if (c == '%') {
      // This has to come before EscapedByte, which reads two bytes ahead. `i` is below `length`,
      // so the subtraction cannot wrap. In "a%4" the "%" at 1 has two bytes left including itself,
      // hence malformed.
      if (length - i < 3) return kUrlMalformed;
      const int b = EscapedByte(in + i);
      if (b < 0) return kUrlMalformed;
      out[o++] = static_cast<unsigned char>(b);
      i += 3;
    } else {
      // Only a literal plus is translated. An escaped "%2B" takes the branch above and stays "+".
      out[o++] = c == '+' ? plus : c;
      ++i;
    }
  }
  return o;
}

// Whether the "%" at `i` is malformed.
inline bool MalformedAt(const unsigned char* in, size_t length, size_t i) {
  // The order matters: the length test keeps EscapedByte from reading past the end.
  return length - i < 3 || EscapedByte(in + i) < 0;
}

// Hops from "%" to "%" and returns `length` when none is bad. In "a%41%4g" the "%" at 1 is good,
// the search goes on at 4, and the "%" there fails on the "g", so the result is 4.
size_t FindMalformedScalar(const unsigned char* in, size_t length) {
  size_t i = 0;
  while (i < length) {
    const void* found = std::memchr(in + i, '%', length - i);
    if (found == nullptr) return length;
    i = static_cast<size_t>(static_cast<const unsigned char*>(found) - in);
    if (MalformedAt(in, length, i)) return i;
    // MalformedAt has shown that three bytes remain, so `i` ends at `length` at the most.
    i += 3;
  }
  return length;
}

// For the escapes of four bytes, each first laid out in a 4-byte slot ("%XY" and a
// spare byte, or one byte written as itself and three spare ones), the shuffle that
// packs the slots' bytes together: index bit k is set when byte k stands alone.
// The packed length is 3 per escape and 1 per byte written alone.
struct SlotPacking {
  // Has to stay the first member: the table is aligned to 64 bytes, which puts each 16-byte row on
  // a 16-byte boundary, as the aligned load in StoreSlotsAvx2 requires.
  std::array<std::array<uint8_t, 16>, 16> shuffle;
  std::array<uint8_t, 16> length;
};

constexpr SlotPacking MakeSlotPacking() {
  SlotPacking packing{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    unsigned o = 0;
    for (unsigned k = 0; k < 4; ++k) {
      // With mask 5, slots 0 and 2 give one byte each and slots 1 and 3 give three, so the row
      // starts 0, 4, 5, 6, 8, 12, 13, 14 and the length is 8.
      const unsigned taken = ((mask >> k) & 1) != 0 ? 1 : 3;
      for (unsigned b = 0; b < taken; ++b) packing.shuffle[mask][o++] = static_cast<uint8_t>(4 * k + b);
    }
    // The length is taken before the row is filled up. The filler 0x80 makes both the x86 and the
    // NEON lookup produce zero, and those zeros lie beyond the packed length.
    packing.length[mask] = static_cast<uint8_t>(o);
    while (o < 16) packing.shuffle[mask][o++] = 0x80;
  }
  return packing;
}
[[maybe_unused]] alignas(64) constexpr SlotPacking kSlotPacking = MakeSlotPacking();
static_assert(kSlotPacking.length[0] == 12 && kSlotPacking.length[15] == 4 && kSlotPacking.length[5] == 8);
static_assert(kSlotPacking.shuffle[1][0] == 0 && kSlotPacking.shuffle[1][1] == 4 && kSlotPacking.shuffle[1][3] == 6);

// Indexed by a byte's high nibble and ANDed with the form's row for its low nibble; a non-zero
// result means the byte is kept. The zeros in the upper half make every byte from 128 up an escape
// in any form.
[[maybe_unused]] alignas(16) constexpr std::array<uint8_t, 16> kHighNibbleBit = {1, 2, 4, 8, 16, 32, 64, 128,
                                                                                 0, 0, 0, 0, 0, 0, 0, 0};
[[maybe_unused]] alignas(16) constexpr std::array<char, 16> kUpperDigits = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
static_assert(kUpperDigits[10] == khex[10] && kUpperDigits[15] == khex[15]);

// For each 8-bit mask, the positions of its set bits in order: the shuffle that
// packs the bytes a mask keeps.
struct BytePacking {
  // Rows cover eight bytes, not sixteen, so a 16-byte block is packed as two halves that are
  // stored one after the other.
  std::array<std::array<uint8_t, 8>, 256> shuffle;
};
constexpr BytePacking MakeBytePacking() {
  BytePacking packing{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned o = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if (((mask >> k) & 1) != 0) packing.shuffle[mask][o++] = static_cast<uint8_t>(k);
    }
    while (o < 8) packing.shuffle[mask][o++] = 0x80;
  }
  return packing;
}
[[maybe_unused]] alignas(64) constexpr BytePacking kBytePacking = MakeBytePacking();
static_assert(kBytePacking.shuffle[0x06][0] == 1 && kBytePacking.shuffle[0x06][1] == 2);

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------
// AVX2 forms. Blocks of 32 bytes are classified at once; a block with escapes is
// expanded 16 bytes at a time: every byte gets a 4-byte slot holding its text, and
// each four slots are packed by the shuffle their bytes choose.

ZRV_TARGET_AVX2 inline char* StoreSlotsAvx2(__m128i slots, unsigned single, char* out) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotPacking.shuffle[single].data()));
  // Stores 16 bytes but advances by 4 to 12, so the calls have to run from left to right, each
  // covering the surplus of the one before. The last surplus lands in the spare room after the
  // text.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, shuffle));
  return out + kSlotPacking.length[single];
}

// Expands 16 bytes whose escapes `escaped` marks; the nibbles are those of `v`.
ZRV_TARGET_AVX2 inline char* ExpandAvx2(__m128i v, __m128i escaped, __m128i low, __m128i high, bool spaceAsPlus,
                                        char* out) {
  const __m128i digits = _mm_load_si128(reinterpret_cast<const __m128i*>(kUpperDigits.data()));
  const __m128i zero = _mm_setzero_si128();
  __m128i first = _mm_blendv_epi8(v, _mm_set1_epi8('%'), escaped);
  // One bit per byte that stands alone in its slot. The complement also sets the bits above 15,
  // which the mask clears.
  auto single = static_cast<unsigned>(~_mm_movemask_epi8(escaped)) & 0xFFFF;
  // The space has no bit in the form's kept rows, so it arrives marked as an escape. Its "%" is
  // replaced by "+", and its bit joins `single` so that the packing drops the digits "20" from its
  // slot.
  if (spaceAsPlus) {
    const __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    first = _mm_blendv_epi8(first, _mm_set1_epi8('+'), spaces);
    single |= static_cast<unsigned>(_mm_movemask_epi8(spaces));
  }
  const __m128i high_digit = _mm_shuffle_epi8(digits, high);
  const __m128i low_digit = _mm_shuffle_epi8(digits, low);
  // Two rounds of interleaving build the slots: bytes pair up as first and high digit, and as low
  // digit and zero, then 16-bit units join the pairs. A byte C3 ends up as "%", "C", "3", 0.
  const __m128i first_high_lo = _mm_unpacklo_epi8(first, high_digit);
  const __m128i first_high_hi = _mm_unpackhi_epi8(first, high_digit);
  const __m128i low_spare_lo = _mm_unpacklo_epi8(low_digit, zero);
  const __m128i low_spare_hi = _mm_unpackhi_epi8(low_digit, zero);
  out = StoreSlotsAvx2(_mm_unpacklo_epi16(first_high_lo, low_spare_lo), single & 15, out);
  out = StoreSlotsAvx2(_mm_unpackhi_epi16(first_high_lo, low_spare_lo), (single >> 4) & 15, out);
  out = StoreSlotsAvx2(_mm_unpacklo_epi16(first_high_hi, low_spare_hi), (single >> 8) & 15, out);
  return StoreSlotsAvx2(_mm_unpackhi_epi16(first_high_hi, low_spare_hi), (single >> 12) & 15, out);
}

ZRV_TARGET_AVX2 size_t EncodeAvx2(const unsigned char* in, size_t length, const UrlComponentForm& form,
                                  char* out) {
  // The 256-bit byte shuffle looks up each 128-bit half separately, so both tables are repeated in
  // both halves.
  const __m256i kept_by_low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(form.keptByLowNibble.data())));
  const __m256i high_bit =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kHighNibbleBit.data())));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  char* next = out;
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i low = _mm256_and_si256(v, nibble);
    // The shift works on 16-bit units and drags bits in from the neighbouring byte; the mask
    // removes them so that the lookup index stays within 0 to 15.
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    // For "~" (0x7E) this is row 14 of the form ANDed with 128, non-zero when the form keeps it.
    const __m256i kept = _mm256_and_si256(_mm256_shuffle_epi8(kept_by_low, low), _mm256_shuffle_epi8(high_bit, high));
    const __m256i escaped = _mm256_cmpeq_epi8(kept, zero);
    // A block of kept bytes is copied as it stands. A space fails this test even in the forms that
    // write "+", because its text differs from the byte itself.
    if (_mm256_movemask_epi8(escaped) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(next), v);
      next += 32;
      continue;
    }
    next = ExpandAvx2(_mm256_castsi256_si128(v), _mm256_castsi256_si128(escaped), _mm256_castsi256_si128(low),
                      _mm256_castsi256_si128(high), form.spaceAsPlus, next);
    next = ExpandAvx2(_mm256_extracti128_si256(v, 1), _mm256_extracti128_si256(escaped, 1),
                      _mm256_extracti128_si256(low, 1), _mm256_extracti128_si256(high, 1), form.spaceAsPlus, next);
  }
  next += EncodeScalar(in + i, length - i, form, next);
  return static_cast<size_t>(next - out);
}


// Decodes the block of 16 bytes at `in`, of which the caller owns all 16, and
// returns the bytes taken: 16, or 14 or 15 when an escape starts at 14 or 15 and
// its digits lie past the block; 0 for a malformed escape. Each "%" and its two
// digits become one byte, packed by shuffles; *written is set to the bytes
// written, and 16 bytes are stored at `out`.
ZRV_TARGET_AVX2 __attribute__((target("popcnt"))) inline size_t DecodeBlockAvx2(const unsigned char* in,
                                                                             bool plusIsSpace, unsigned char* out,
                                                                             size_t* written) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const auto escapes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
  // The digits' values: c - '0' when that is at most 9, (c | 0x20) - 'a' + 10 when
  // (c | 0x20) - 'a' is at most 5 (unsigned: min(x, bound) == x).
  const __m128i decimal = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_decimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  const auto digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_decimal, is_letter)));
  // The digits of the escapes that start at 0..13 lie inside the block; the ones
  // of an escape at 14 or 15 do not, and the block ends before it.
  const unsigned inside = escapes & 0x3FFF;
  const unsigned digit_places = (inside << 1) | (inside << 2);
  // Each place after an escape has to hold a hex digit. Since "%" is not one, this also refuses
  // "%%" and ensures that accepted escapes never overlap, on which the masks below depend.
  if ((digit_places & ~digits) != 0) return 0;
  // Marks the bytes before the first escape that cannot finish in this block. A "%" at 14 gives
  // 0x3FFF, so 14 bytes are taken and the next block starts on that "%".
  const unsigned lanes = (escapes & 0xC000) != 0 ? (1u << __builtin_ctz(escapes & 0xC000)) - 1 : 0xFFFF;
  const __m128i values = _mm_blendv_epi8(_mm_add_epi8(letter, _mm_set1_epi8(10)), decimal, is_decimal);
  // Moving the values down by one and by two bytes brings both digits into the lane of their "%".
  // The result has meaning only for escapes starting at 0 to 13; the blend and `kept` discard the
  // other lanes.
  const __m128i high = _mm_slli_epi16(_mm_and_si128(_mm_srli_si128(values, 1), _mm_set1_epi8(0x0F)), 4);
  const __m128i byte = _mm_or_si128(_mm_and_si128(high, _mm_set1_epi8(static_cast<char>(0xF0))),
                                    _mm_and_si128(_mm_srli_si128(values, 2), _mm_set1_epi8(0x0F)));
  __m128i plain = v;
  if (plusIsSpace) {
    plain = _mm_blendv_epi8(v, _mm_set1_epi8(' '), _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
  }
  const __m128i bytes = _mm_blendv_epi8(plain, byte, _mm_cmpeq_epi8(v, _mm_set1_epi8('%')));
  // For a block that starts with "%41b", bits 1 and 2 are digit places, so lane 0 (now "A") and
  // lane 3 ("b") are kept and become neighbours.
  const unsigned kept = ~digit_places & lanes;
  const __m128i low_half = _mm_shuffle_epi8(
      bytes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBytePacking.shuffle[kept & 0xFF].data())));
  const __m128i high_half = _mm_shuffle_epi8(
      _mm_srli_si128(bytes, 8),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBytePacking.shuffle[(kept >> 8) & 0xFF].data())));
  const auto low_count = static_cast<size_t>(__builtin_popcount(kept & 0xFF));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low_half);
  // Starts right after the kept bytes of the lower half and covers its zero filler, so it has to
  // come second. `low_count` is at most 8, which keeps both stores within 16 bytes of `out`.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low_count), high_half);
  *written = low_count + static_cast<size_t>(__builtin_popcount((kept >> 8) & 0xFF));
  return lanes == 0xFFFF ? 16 : static_cast<size_t>(__builtin_popcount(lanes));
}

ZRV_TARGET_AVX2 size_t DecodeAvx2(const unsigned char* in, size_t length, bool plusIsSpace, unsigned char* out) {
  const __m256i percent = _mm256_set1_epi8('%');
  // When plus signs are left alone this repeats "%", so a "+" does not force the block onto the
  // slower path.
  const __m256i other = _mm256_set1_epi8(plusIsSpace ? '+' : '%');
  size_t i = 0;
  size_t o = 0;
  while (i + 32 <= length) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto special = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, percent), _mm256_cmpeq_epi8(v, other))));
    if (special == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
      i += 32;
      o += 32;
      continue;
    }
    // Escapes by blocks of 16; the output never runs ahead of the input, so each
    // block's 16-byte store stays inside it.
    for (int half = 0; half < 2; ++half) {
      size_t written = 0;
      // A block takes at least 14 bytes, which leaves 0 free to mean malformed. Two blocks take at
      // most 32, so the second one still reads inside the 32 bytes the loop has checked, even if
      // the first stopped early.
      const size_t taken = DecodeBlockAvx2(in + i, plusIsSpace, out + o, &written);
      if (taken == 0) return kUrlMalformed;
      i += taken;
      o += written;
    }
  }
  // Blocks stop before an escape they cannot finish, so the tail never starts among an escape's
  // digits. The marker has to be passed on as it is, without adding `o`.
  const size_t rest = DecodeScalar(in + i, length - i, plusIsSpace, out + o);
  return rest == kUrlMalformed ? kUrlMalformed : o + rest;
}

ZRV_TARGET_AVX2 size_t FindMalformedAvx2(const unsigned char* in, size_t length) {
  const __m256i percent = _mm256_set1_epi8('%');
  size_t i = 0;
  while (i + 32 <= length) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    auto found = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, percent)));
    size_t next = i + 32;
    while (found != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(found));
      found &= found - 1;
      // A well-formed escape's digits are no "%", so every "%" found starts one.
      if (MalformedAt(in, length, at)) return at;
      // An escape at 30 or 31 moves the next block to i + 33 or i + 34, past its digits.
      // MalformedAt has found those digits inside the text, so `next` does not pass `length`.
      if (at + 3 > next) next = at + 3;
    }
    i = next;
  }
  const size_t rest = FindMalformedScalar(in + i, length - i);
  // The scalar search returns its own length when it finds nothing, so the sum is then `length`,
  // the same "none" value as in the other forms.
  return i + rest;
}

constexpr UrlComponentKernels kAvx2Kernels = {EncodeAvx2, DecodeAvx2, FindMalformedAvx2};

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------
// NEON forms, 16 bytes a block, in the shape of the AVX2 ones.

inline unsigned MoveMaskNeon(uint8x16_t lanes) {
  // NEON has no move-mask instruction, so each lane keeps a bit of its own and adding up the eight
  // lanes of a half cannot carry. Lanes have to be 0 or 255: with lanes 0 and 9 set the result is
  // 1 | (2 << 8) = 0x201.
  const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t taken = vandq_u8(lanes, bits);
  return static_cast<unsigned>(vaddv_u8(vget_low_u8(taken))) |
         (static_cast<unsigned>(vaddv_u8(vget_high_u8(taken))) << 8);
}

inline char* StoreSlotsNeon(uint8x16_t slots, unsigned single, char* out) {
  const uint8x16_t shuffle = vld1q_u8(kSlotPacking.shuffle[single].data());
  vst1q_u8(reinterpret_cast<uint8_t*>(out), vqtbl1q_u8(slots, shuffle));
  return out + kSlotPacking.length[single];
}

size_t EncodeNeon(const unsigned char* in, size_t length, const UrlComponentForm& form, char* out) {
  const uint8x16_t kept_by_low = vld1q_u8(form.keptByLowNibble.data());
  const uint8x16_t high_bit = vld1q_u8(kHighNibbleBit.data());
  const uint8x16_t digits = vld1q_u8(reinterpret_cast<const uint8_t*>(kUpperDigits.data()));
  const uint8x16_t nibble = vdupq_n_u8(0x0F);
  const uint8x16_t zero = vdupq_n_u8(0);
  char* next = out;
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    const uint8x16_t low = vandq_u8(v, nibble);
    // This shift stays within each byte, so the nibble mask of the AVX2 form is not needed.
    const uint8x16_t high = vshrq_n_u8(v, 4);
    const uint8x16_t kept = vandq_u8(vqtbl1q_u8(kept_by_low, low), vqtbl1q_u8(high_bit, high));
    const uint8x16_t escaped = vceqq_u8(kept, zero);
    if (vmaxvq_u8(escaped) == 0) {
      vst1q_u8(reinterpret_cast<uint8_t*>(next), v);
      next += 16;
      continue;
    }
    uint8x16_t first = vbslq_u8(escaped, vdupq_n_u8('%'), v);
    unsigned single = ~MoveMaskNeon(escaped) & 0xFFFF;
    if (form.spaceAsPlus) {
      const uint8x16_t spaces = vceqq_u8(v, vdupq_n_u8(' '));
      first = vbslq_u8(spaces, vdupq_n_u8('+'), first);
      single |= MoveMaskNeon(spaces);
    }
    // `val[0]` holds the interleaved lower eight bytes and `val[1]` the upper eight; the four
    // stores below take them in input order.
    const uint8x16x2_t first_high = vzipq_u8(first, vqtbl1q_u8(digits, high));
    const uint8x16x2_t low_spare = vzipq_u8(vqtbl1q_u8(digits, low), zero);
    const uint16x8x2_t slots_lo =
        vzipq_u16(vreinterpretq_u16_u8(first_high.val[0]), vreinterpretq_u16_u8(low_spare.val[0]));
    const uint16x8x2_t slots_hi =
        vzipq_u16(vreinterpretq_u16_u8(first_high.val[1]), vreinterpretq_u16_u8(low_spare.val[1]));
    next = StoreSlotsNeon(vreinterpretq_u8_u16(slots_lo.val[0]), single & 15, next);
    next = StoreSlotsNeon(vreinterpretq_u8_u16(slots_lo.val[1]), (single >> 4) & 15, next);
    next = StoreSlotsNeon(vreinterpretq_u8_u16(slots_hi.val[0]), (single >> 8) & 15, next);
    next = StoreSlotsNeon(vreinterpretq_u8_u16(slots_hi.val[1]), (single >> 12) & 15, next);
  }
  next += EncodeScalar(in + i, length - i, form, next);
  return static_cast<size_t>(next - out);
}

// The AVX2 form's block of 16 (see DecodeBlockAvx2).
inline size_t DecodeBlockNeon(uint8x16_t v, bool plusIsSpace, unsigned char* out, size_t* written) {
  const uint8x16_t is_percent = vceqq_u8(v, vdupq_n_u8('%'));
  const unsigned escapes = MoveMaskNeon(is_percent);
  const uint8x16_t decimal = vsubq_u8(v, vdupq_n_u8('0'));
  const uint8x16_t letter = vsubq_u8(vorrq_u8(v, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
  const uint8x16_t is_decimal = vcleq_u8(decimal, vdupq_n_u8(9));
  const unsigned digits = MoveMaskNeon(vorrq_u8(is_decimal, vcleq_u8(letter, vdupq_n_u8(5))));
  const unsigned inside = escapes & 0x3FFF;
  const unsigned digit_places = (inside << 1) | (inside << 2);
  if ((digit_places & ~digits) != 0) return 0;
  const unsigned lanes = (escapes & 0xC000) != 0 ? (1u << __builtin_ctz(escapes & 0xC000)) - 1 : 0xFFFF;
  const uint8x16_t zero = vdupq_n_u8(0);
  const uint8x16_t values = vbslq_u8(is_decimal, decimal, vaddq_u8(letter, vdupq_n_u8(10)));
  // The byte-wise left shift drops whatever lies above the low four bits, and at an accepted
  // escape the second value is at most 15, so neither operand is masked.
  const uint8x16_t byte = vorrq_u8(vshlq_n_u8(vextq_u8(values, zero, 1), 4), vextq_u8(values, zero, 2));
  uint8x16_t plain = v;
  if (plusIsSpace) plain = vbslq_u8(vceqq_u8(v, vdupq_n_u8('+')), vdupq_n_u8(' '), v);
  const uint8x16_t bytes = vbslq_u8(is_percent, byte, plain);
  const unsigned kept = ~digit_places & lanes;
  const auto low_count = static_cast<size_t>(__builtin_popcount(kept & 0xFF));
  vst1_u8(out, vqtbl1_u8(bytes, vld1_u8(kBytePacking.shuffle[kept & 0xFF].data())));
  // The upper half is rotated down first because the packing rows only hold the indexes 0 to 7.
  vst1_u8(out + low_count,
          vqtbl1_u8(vextq_u8(bytes, bytes, 8), vld1_u8(kBytePacking.shuffle[(kept >> 8) & 0xFF].data())));
  *written = low_count + static_cast<size_t>(__builtin_popcount((kept >> 8) & 0xFF));
  return lanes == 0xFFFF ? 16 : static_cast<size_t>(__builtin_popcount(lanes));
}

size_t DecodeNeon(const unsigned char* in, size_t length, bool plusIsSpace, unsigned char* out) {
  const uint8x16_t percent = vdupq_n_u8('%');
  const uint8x16_t other = vdupq_n_u8(plusIsSpace ? '+' : '%');
  size_t i = 0;
  size_t o = 0;
  while (i + 16 <= length) {
    const uint8x16_t v = vld1q_u8(in + i);
    const uint8x16_t special = vorrq_u8(vceqq_u8(v, percent), vceqq_u8(v, other));
    if (vmaxvq_u8(special) == 0) {
      vst1q_u8(out + o, v);
      i += 16;
      o += 16;
      continue;
    }
    size_t written = 0;
    // `o` never exceeds `i`, so the 16 bytes stored at `out + o` end no later than the input block
    // does, and that block is known to be inside `length`.
    const size_t taken = DecodeBlockNeon(v, plusIsSpace, out + o, &written);
    if (taken == 0) return kUrlMalformed;
    i += taken;
    o += written;
  }
  const size_t rest = DecodeScalar(in + i, length - i, plusIsSpace, out + o);
  return rest == kUrlMalformed ? kUrlMalformed : o + rest;
}

size_t FindMalformedNeon(const unsigned char* in, size_t length) {
  const uint8x16_t percent = vdupq_n_u8('%');
  size_t i = 0;
  while (i + 16 <= length) {
    const uint8x16_t found = vceqq_u8(vld1q_u8(in + i), percent);
    if (vmaxvq_u8(found) == 0) {
      i += 16;
      continue;
    }
    // Only the first "%" of a block is examined, and the next load starts right behind its digits.
    // For "%41%42" the loads start at 0 and at 3.
    const size_t at = i + static_cast<size_t>(__builtin_ctz(MoveMaskNeon(found)));
    if (MalformedAt(in, length, at)) return at;
    i = at + 3;
  }
  return i + FindMalformedScalar(in + i, length - i);
}

constexpr UrlComponentKernels kNeonKernels = {EncodeNeon, DecodeNeon, FindMalformedNeon};

#endif  // ZRV_NEON_KERNELS

constexpr UrlComponentKernels kScalarKernels = {EncodeScalar, DecodeScalar, FindMalformedScalar};

// A vector set is considered only if it was compiled in and the CPU level reaches it. The scalar
// set has no such condition, so there is a result on every machine.
const UrlComponentKernels& ChooseKernels() {
#if defined(ZRV_X86_KERNELS)
  if (AtLeast(CpuLevel::kAvx2)) return kAvx2Kernels;
#endif
#if defined(ZRV_NEON_KERNELS)
  if (AtLeast(CpuLevel::kNeon)) return kNeonKernels;
#endif
  return kScalarKernels;
}

}  // namespace

const UrlComponentKernels& ChosenUrlComponentKernels() {
  // C++ runs this initialisation once, even when several threads make the first call together. The
  // reference names a table with static storage, so callers may hold on to it.
  static const UrlComponentKernels& chosen = ChooseKernels();
  return chosen;
}

// Skips the CPU check and gives the portable set whatever ChosenUrlComponentKernels returns.
const UrlComponentKernels& ScalarUrlComponentKernels() { return kScalarKernels; }

}  // namespace zrv
