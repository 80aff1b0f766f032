#include "transfer/url_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "common/digits.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

char* EncodeNoBlocks(const unsigned char*, size_t, const EscapeText* const[2], bool, bool, char* out, size_t*) {
  return out;
}

#if defined(ZRV_X86_KERNELS) || defined(ZRV_NEON_KERNELS)

// The bytes the encoder writes as themselves, as a pair of nibble lookups: bit h of
// kSafeByLowNibble[l] is set when the byte h * 16 + l is such a byte, and
// kHighNibbleBit[h] is bit h for h < 8 and nothing for the bytes of 128 and up,
// which are always escaped. A byte needs no escape when the two lookups share a
// bit. The plus sign joins the set when the options write it as itself; the space
// never does, since no option writes it as a space.
constexpr std::array<uint8_t, 16> MakeSafeByLowNibble(bool plus_itself) {
  std::array<uint8_t, 16> bits{};
  for (size_t b = 0; b < kUrlSafe.size(); ++b) {
    if (kUrlSafe[b] != 0 || (plus_itself && b == '+')) {
      bits[b & 15] = static_cast<uint8_t>(bits[b & 15] | (1u << (b >> 4)));
    }
  }
  return bits;
}
constexpr std::array<uint8_t, 16> kSafeByLowNibble = MakeSafeByLowNibble(false);
constexpr std::array<uint8_t, 16> kSafeByLowNibblePlus = MakeSafeByLowNibble(true);
constexpr std::array<uint8_t, 16> kHighNibbleBit = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};

// A block with more bytes to escape than this is expanded as a whole (below): each
// escape costs the walk a vector store on top of its row, while the expansion costs
// the same for any mix.
constexpr int kWalkedEscapes = 1;
// The kernels test for more than one escape as "more than one bit set", without a
// population count.
static_assert(kWalkedEscapes == 1);

// For the escapes of four bytes, each first laid out in a 4-byte slot ("%XY" and a
// spare byte, or the byte itself and three spare ones), the shuffle that packs the
// slots' bytes together: index bit k is set when byte k stands for itself. The
// packed length is 3 per escape and 1 per byte written as itself.
struct SlotPacking {
  std::array<std::array<uint8_t, 16>, 16> shuffle;
  std::array<uint8_t, 16> length;
};

constexpr SlotPacking MakeSlotPacking() {
  SlotPacking packing{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    unsigned o = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned taken = ((mask >> k) & 1) != 0 ? 1 : 3;
      for (unsigned b = 0; b < taken; ++b) packing.shuffle[mask][o++] = static_cast<uint8_t>(4 * k + b);
    }
    packing.length[mask] = static_cast<uint8_t>(o);
    while (o < 16) packing.shuffle[mask][o++] = 0x80;
  }
  return packing;
}
alignas(64) constexpr SlotPacking kSlotPacking = MakeSlotPacking();
static_assert(kSlotPacking.length[0] == 12 && kSlotPacking.length[15] == 4 && kSlotPacking.length[5] == 8);
static_assert(kSlotPacking.shuffle[1][0] == 0 && kSlotPacking.shuffle[1][1] == 4 && kSlotPacking.shuffle[1][3] == 6);

constexpr std::array<char, 16> kUpperHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
static_assert(kUpperHexDigits[10] == kHexPairs[0xA0][0] && kUpperHexDigits[15] == kHexPairs[0x0F][1]);

#endif

#if defined(ZRV_X86_KERNELS)
// Packs the four slots of one 16-byte vector and stores them at `out`; returns the
// position after them. `single` holds one bit per slot, set for a byte written as
// itself. Stores 16 bytes whatever the packed length.
ZRV_TARGET_AVX2 inline char* StoreSlotsAvx2(__m128i slots, uint32_t single, char* out) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotPacking.shuffle[single].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, shuffle));
  return out + kSlotPacking.length[single];
}

// Encodes whole blocks of 32 bytes from *at on, while 32 more bytes follow the
// block, and returns the end of the output; *at ends past the last block taken.
// A block without escapes is stored as it is; in a block with few, each run of
// bytes written as themselves is stored as one vector and the write position then
// advances by the run's length; a block with more is expanded: every byte gets a
// 4-byte slot holding its text, and each four slots are packed by a shuffle chosen
// by which of their bytes escape. Every store stays inside the result the whole
// input makes: at least one byte of output is still to come for each of the 32 or
// more input bytes after the store's position.
ZRV_TARGET_AVX2 char* EncodeUrlBlocksAvx2(
    const unsigned char* in, size_t n, const EscapeText* const tables[2], bool plus_itself, bool space_as_plus,
    char* out, size_t* at) {
  const std::array<uint8_t, 16>& low_bits = plus_itself ? kSafeByLowNibblePlus : kSafeByLowNibble;
  const __m256i safe_by_low =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low_bits.data())));
  const __m256i high_bit =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHighNibbleBit.data())));
  const __m256i digits =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kUpperHexDigits.data())));
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i percent = _mm256_set1_epi8('%');
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i plus = _mm256_set1_epi8('+');
  size_t i = *at;
  while (i + 64 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i low = _mm256_and_si256(v, low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i shared =
        _mm256_and_si256(_mm256_shuffle_epi8(safe_by_low, low), _mm256_shuffle_epi8(high_bit, high));
    const __m256i escaped = _mm256_cmpeq_epi8(shared, zero);
    auto escapes = static_cast<uint32_t>(_mm256_movemask_epi8(escaped));
    if (escapes == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      out += 32;
    } else if ((escapes & (escapes - 1)) != 0) {  // more than kWalkedEscapes
      // The first byte of each slot: the byte itself, "%" or, for a space written
      // as "+", that sign, which then stands alone as a byte written as itself.
      __m256i first = _mm256_blendv_epi8(v, percent, escaped);
      uint32_t single = ~escapes;
      if (space_as_plus) {
        const __m256i spaces = _mm256_cmpeq_epi8(v, space);
        first = _mm256_blendv_epi8(first, plus, spaces);
        single |= static_cast<uint32_t>(_mm256_movemask_epi8(spaces));
      }
      const __m256i high_digit = _mm256_shuffle_epi8(digits, high);
      const __m256i low_digit = _mm256_shuffle_epi8(digits, low);
      // Per 128-bit lane: bytes 0-7 and 8-15 of each lane as pairs, then as slots.
      const __m256i first_high_lo = _mm256_unpacklo_epi8(first, high_digit);
      const __m256i first_high_hi = _mm256_unpackhi_epi8(first, high_digit);
      const __m256i low_spare_lo = _mm256_unpacklo_epi8(low_digit, zero);
      const __m256i low_spare_hi = _mm256_unpackhi_epi8(low_digit, zero);
      const __m256i slots0 = _mm256_unpacklo_epi16(first_high_lo, low_spare_lo);  // bytes 0-3, 16-19
      const __m256i slots1 = _mm256_unpackhi_epi16(first_high_lo, low_spare_lo);  // bytes 4-7, 20-23
      const __m256i slots2 = _mm256_unpacklo_epi16(first_high_hi, low_spare_hi);  // bytes 8-11, 24-27
      const __m256i slots3 = _mm256_unpackhi_epi16(first_high_hi, low_spare_hi);  // bytes 12-15, 28-31
      out = StoreSlotsAvx2(_mm256_castsi256_si128(slots0), single & 15, out);
      out = StoreSlotsAvx2(_mm256_castsi256_si128(slots1), (single >> 4) & 15, out);
      out = StoreSlotsAvx2(_mm256_castsi256_si128(slots2), (single >> 8) & 15, out);
      out = StoreSlotsAvx2(_mm256_castsi256_si128(slots3), (single >> 12) & 15, out);
      out = StoreSlotsAvx2(_mm256_extracti128_si256(slots0, 1), (single >> 16) & 15, out);
      out = StoreSlotsAvx2(_mm256_extracti128_si256(slots1, 1), (single >> 20) & 15, out);
      out = StoreSlotsAvx2(_mm256_extracti128_si256(slots2, 1), (single >> 24) & 15, out);
      out = StoreSlotsAvx2(_mm256_extracti128_si256(slots3, 1), (single >> 28) & 15, out);
    } else {
      size_t run_start = i;
      while (escapes != 0) {
        const size_t at_escape = i + static_cast<size_t>(__builtin_ctz(escapes));
        escapes &= escapes - 1;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + run_start)));
        out += at_escape - run_start;
        const unsigned char b = in[at_escape];
        const EscapeText& row = tables[b >> 7][b & 0x7F];
        std::memcpy(out, row.text, 4);
        out += row.length;
        run_start = at_escape + 1;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + run_start)));
      out += i + 32 - run_start;
    }
    i += 32;
  }
  *at = i;
  return out;
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// One bit per byte of a comparison result (0 or 0xFF in each lane), byte i in bit i.
inline uint32_t ByteMaskNeon(uint8x16_t v) {
  static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(v, vld1q_u8(kBits));
  return vaddv_u8(vget_low_u8(bits)) | (static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
}

// As StoreSlotsAvx2: a table index of 16 or more gives 0, as 0x80 does there.
inline char* StoreSlotsNeon(uint8x16_t slots, uint32_t single, char* out) {
  const uint8x16_t shuffle = vld1q_u8(kSlotPacking.shuffle[single].data());
  vst1q_u8(reinterpret_cast<uint8_t*>(out), vqtbl1q_u8(slots, shuffle));
  return out + kSlotPacking.length[single];
}

// As EncodeUrlBlocksAvx2, in blocks of 16 bytes while 16 more follow the block.
char* EncodeUrlBlocksNeon(const unsigned char* in, size_t n, const EscapeText* const tables[2], bool plus_itself,
                          bool space_as_plus, char* out, size_t* at) {
  const std::array<uint8_t, 16>& low_bits = plus_itself ? kSafeByLowNibblePlus : kSafeByLowNibble;
  const uint8x16_t safe_by_low = vld1q_u8(low_bits.data());
  const uint8x16_t high_bit = vld1q_u8(kHighNibbleBit.data());
  const uint8x16_t digits = vld1q_u8(reinterpret_cast<const uint8_t*>(kUpperHexDigits.data()));
  const uint8x16_t low_nibble = vdupq_n_u8(0x0F);
  const uint8x16_t zero = vdupq_n_u8(0);
  size_t i = *at;
  while (i + 32 <= n) {
    const uint8x16_t v = vld1q_u8(in + i);
    const uint8x16_t low = vandq_u8(v, low_nibble);
    const uint8x16_t high = vshrq_n_u8(v, 4);
    const uint8x16_t escaped = vceqq_u8(vandq_u8(vqtbl1q_u8(safe_by_low, low), vqtbl1q_u8(high_bit, high)), zero);
    if (vmaxvq_u8(escaped) == 0) {
      vst1q_u8(reinterpret_cast<uint8_t*>(out), v);
      out += 16;
      i += 16;
      continue;
    }
    uint32_t escapes = ByteMaskNeon(escaped);
    if ((escapes & (escapes - 1)) != 0) {  // more than kWalkedEscapes
      uint8x16_t first = vbslq_u8(escaped, vdupq_n_u8('%'), v);
      uint32_t single = ~escapes;
      if (space_as_plus) {
        const uint8x16_t spaces = vceqq_u8(v, vdupq_n_u8(' '));
        first = vbslq_u8(spaces, vdupq_n_u8('+'), first);
        single |= ByteMaskNeon(spaces);
      }
      const uint8x16x2_t first_high = vzipq_u8(first, vqtbl1q_u8(digits, high));
      const uint8x16x2_t low_spare = vzipq_u8(vqtbl1q_u8(digits, low), zero);
      const uint16x8x2_t front = vzipq_u16(vreinterpretq_u16_u8(first_high.val[0]),
                                           vreinterpretq_u16_u8(low_spare.val[0]));  // bytes 0-3, 4-7
      const uint16x8x2_t back = vzipq_u16(vreinterpretq_u16_u8(first_high.val[1]),
                                          vreinterpretq_u16_u8(low_spare.val[1]));  // bytes 8-11, 12-15
      out = StoreSlotsNeon(vreinterpretq_u8_u16(front.val[0]), single & 15, out);
      out = StoreSlotsNeon(vreinterpretq_u8_u16(front.val[1]), (single >> 4) & 15, out);
      out = StoreSlotsNeon(vreinterpretq_u8_u16(back.val[0]), (single >> 8) & 15, out);
      out = StoreSlotsNeon(vreinterpretq_u8_u16(back.val[1]), (single >> 12) & 15, out);
    } else {
      size_t run_start = i;
      while (escapes != 0) {
        const size_t at_escape = i + static_cast<size_t>(__builtin_ctz(escapes));
        escapes &= escapes - 1;
        vst1q_u8(reinterpret_cast<uint8_t*>(out), vld1q_u8(in + run_start));
        out += at_escape - run_start;
        const unsigned char b = in[at_escape];
        const EscapeText& row = tables[b >> 7][b & 0x7F];
        std::memcpy(out, row.text, 4);
        out += row.length;
        run_start = at_escape + 1;
      }
      vst1q_u8(reinterpret_cast<uint8_t*>(out), vld1q_u8(in + run_start));
      out += i + 16 - run_start;
    }
    i += 16;
  }
  *at = i;
  return out;
}

#endif  // ZRV_NEON_KERNELS

UrlKernels KernelsFor(CpuLevel level) {
  UrlKernels kernels = {EncodeNoBlocks};
#if defined(ZRV_X86_KERNELS)
  // The 16-byte shuffles the expansion is built on need SSSE3; below AVX2 the
  // byte loop does it all.
  if (Includes(level, CpuLevel::kAvx2)) kernels = {EncodeUrlBlocksAvx2};
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) kernels = {EncodeUrlBlocksNeon};
#endif
  (void)level;
  return kernels;
}

}  // namespace

const UrlKernels& ChosenUrlKernels() {
  static const UrlKernels kernels = KernelsFor(SimdLevel());
  return kernels;
}

}  // namespace zrv
