#include "textformat/single_byte_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// The portable forms go through the text in runs of this many units or bytes.
constexpr size_t kRun = 16;
// Texts of this many units or more take the vector encoders: working out their
// plan costs a walk over the table's upper half, which a short text does not
// repay.
constexpr size_t kVectorUnits = 64;

uint16_t EntryOf(SingleByteIndex index, uint32_t unit) { return index.entry[index.page[unit >> 8]][unit & 0xFF]; }

// ---------------------------------------------------------------------------
// Portable forms. The vector forms take whole runs from the start and leave the
// rest to these, from unit (or byte) `i` and output byte `written` on.

size_t EncodeUnitsFrom(const unsigned char* in, size_t count, SingleByteIndex index, uint32_t identity,
                       unsigned char* out, size_t i, size_t written) {
  if (identity != 0) {
    // The bits that a unit below `identity` never has, in each of four units.
    const uint64_t outside = 0x0001000100010001u * static_cast<uint16_t>(~(identity - 1));
    for (; i + kRun <= count; i += kRun) {
      // The test reads the run as words, not units: a reduction over units would be
      // done one unit at a time.
      uint64_t words[kRun / 4];
      std::memcpy(words, in + 2 * i, sizeof words);
      uint64_t any = 0;
      for (uint64_t w : words) any |= w;
      uint16_t units[kRun];
      std::memcpy(units, in + 2 * i, sizeof units);
      if ((any & outside) == 0) {
        for (size_t j = 0; j < kRun; ++j) out[written + j] = static_cast<unsigned char>(units[j]);
        written += kRun;
        continue;
      }
      for (uint16_t u : units) {
        const uint16_t e = EntryOf(index, u);
        out[written] = static_cast<unsigned char>(e - 1);
        written += e != 0;
      }
    }
  }
  for (; i < count; ++i) {
    uint16_t u;
    std::memcpy(&u, in + 2 * i, sizeof u);
    const uint16_t e = EntryOf(index, u);
    out[written] = static_cast<unsigned char>(e - 1);
    written += e != 0;
  }
  return written;
}

size_t EncodeUnitsScalar(const unsigned char* in, size_t count, SingleByteIndex index, uint32_t identity,
                         unsigned char* out) {
  return EncodeUnitsFrom(in, count, index, identity, out, 0, 0);
}

void DecodeBytesFrom(const unsigned char* in, size_t count, const unsigned short* table, uint32_t identity,
                     unsigned char* out, size_t i) {
  if (identity == 256) {
    for (; i + kRun <= count; i += kRun) {
      uint16_t units[kRun];
      for (size_t j = 0; j < kRun; ++j) units[j] = in[i + j];
      std::memcpy(out + 2 * i, units, sizeof units);
    }
  } else if (identity == 128) {
    for (; i + kRun <= count; i += kRun) {
      unsigned char any = 0;
      for (size_t j = 0; j < kRun; ++j) any = static_cast<unsigned char>(any | in[i + j]);
      uint16_t units[kRun];
      if ((any & 0x80) == 0) {
        for (size_t j = 0; j < kRun; ++j) units[j] = in[i + j];
      } else {
        for (size_t j = 0; j < kRun; ++j) units[j] = table[in[i + j]];
      }
      std::memcpy(out + 2 * i, units, sizeof units);
    }
  }
  for (; i < count; ++i) {
    const uint16_t u = table[in[i]];
    std::memcpy(out + 2 * i, &u, sizeof u);
  }
}

void DecodeBytesScalar(const unsigned char* in, size_t count, const unsigned short* table, uint32_t identity,
                       const SingleByteDecodePlan&, unsigned char* out) {
  DecodeBytesFrom(in, count, table, identity, out, 0);
}

#if defined(ZRV_X86_KERNELS) || defined(ZRV_NEON_KERNELS)

// What the vector encoders need to know of a table: which units stand for the
// byte of their own value, and which high bytes have a page (beside 0). A unit
// below `self_below`, or from `self_from` to 0xFF, is written as its low byte; a
// unit whose high byte has no page has no byte and is dropped; any other unit is
// looked up. `usable` is false for a table with too many pages to test them lane
// by lane.
struct EncodePlan {
  bool usable = false;
  uint16_t self_below = 0;
  uint16_t self_from = 0x100;
  size_t page_count = 0;
  std::array<uint16_t, 6> pages{};
};

EncodePlan PlanFor(SingleByteIndex index, uint32_t identity) {
  EncodePlan plan;
  plan.self_below = static_cast<uint16_t>(identity);
  // The longest run of units up to 0xFF that give their own byte.
  uint32_t from = 0x100;
  while (from > identity && EntryOf(index, from - 1) == from) --from;
  plan.self_from = static_cast<uint16_t>(from);
  for (uint32_t high = 1; high < 256; ++high) {
    if (index.page[high] == 0) continue;
    if (plan.page_count == plan.pages.size()) return plan;
    plan.pages[plan.page_count++] = static_cast<uint16_t>(high);
  }
  plan.usable = true;
  return plan;
}

// For each 8-bit mask, the positions of its set bits in order (the shuffle that
// packs the bytes a mask keeps; 0x80 past them, which both instruction sets read
// as a zero byte), and how many there are.
struct BytePacking {
  std::array<std::array<uint8_t, 8>, 256> shuffle;
  std::array<uint8_t, 256> count;
};
constexpr BytePacking MakeBytePacking() {
  BytePacking packing{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned o = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if (((mask >> k) & 1) != 0) packing.shuffle[mask][o++] = static_cast<uint8_t>(k);
    }
    packing.count[mask] = static_cast<uint8_t>(o);
    while (o < 8) packing.shuffle[mask][o++] = 0x80;
  }
  return packing;
}
alignas(64) constexpr BytePacking kBytePacking = MakeBytePacking();
static_assert(kBytePacking.count[0xFF] == 8 && kBytePacking.shuffle[0x02][0] == 1 && kBytePacking.shuffle[0x02][1] == 0x80);

// Puts the bytes of the lanes of `looked_up` (bit k for unit k of the run at
// `run`) into `lane_bytes` from the index, and sets the bits of `keep` for those
// that have a byte.
inline void LookUpLanes(const unsigned char* run, SingleByteIndex index, uint32_t looked_up,
                        unsigned char* lane_bytes, uint32_t& keep) {
  do {
    const auto k = static_cast<unsigned>(__builtin_ctz(looked_up));
    looked_up &= looked_up - 1;
    uint16_t u;
    std::memcpy(&u, run + 2 * k, sizeof u);
    const uint16_t e = EntryOf(index, u);
    lane_bytes[k] = static_cast<unsigned char>(e - 1);
    keep |= static_cast<uint32_t>(e != 0) << k;
  } while (looked_up != 0);
}

#endif

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------
// AVX2.

// Encodes whole runs of 16 units while they last and returns the units taken;
// *written moves past the bytes written. Lanes settle the units written as their
// low byte and those dropped; the others are looked up one by one, and all are
// packed together by shuffles. Stores stay within the `count` bytes the output
// has: at most 16 bytes at a position no further on than the run's first unit.
ZRV_TARGET_AVX2 size_t EncodeRunsAvx2(const unsigned char* in, size_t count, SingleByteIndex index,
                                      const EncodePlan& plan, unsigned char* out, size_t* written) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i below_top = _mm256_set1_epi16(static_cast<short>(plan.self_below - 1));
  const __m256i from = _mm256_set1_epi16(static_cast<short>(plan.self_from));
  size_t w = *written;
  size_t i = 0;
  for (; i + kRun <= count; i += kRun) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
    const __m256i high = _mm256_srli_epi16(v, 8);
    const __m256i low_page = _mm256_cmpeq_epi16(high, zero);
    __m256i self = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_max_epu16(v, from), v), low_page);
    if (plan.self_below != 0) self = _mm256_or_si256(self, _mm256_cmpeq_epi16(_mm256_min_epu16(v, below_top), v));
    __m256i lookup = _mm256_andnot_si256(self, low_page);
    for (size_t k = 0; k < plan.page_count; ++k) {
      lookup = _mm256_or_si256(lookup, _mm256_cmpeq_epi16(high, _mm256_set1_epi16(static_cast<short>(plan.pages[k]))));
    }
    __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    auto keep = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(self), _mm256_extracti128_si256(self, 1))));
    const auto looked_up = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(lookup), _mm256_extracti128_si256(lookup, 1))));
    if (looked_up != 0) {
      // The few units the lanes cannot settle take the table, and their bytes are
      // put into the run's before it is packed.
      alignas(16) unsigned char lane_bytes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lane_bytes), bytes);
      LookUpLanes(in + 2 * i, index, looked_up, lane_bytes, keep);
      bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_bytes));
    }
    if (keep == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), bytes);
      w += 16;
      continue;
    }
    const __m128i low_shuffle =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBytePacking.shuffle[keep & 0xFF].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + w), _mm_shuffle_epi8(bytes, low_shuffle));
    w += kBytePacking.count[keep & 0xFF];
    const __m128i high_shuffle =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBytePacking.shuffle[keep >> 8].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + w),
                     _mm_shuffle_epi8(_mm_unpackhi_epi64(bytes, bytes), high_shuffle));
    w += kBytePacking.count[keep >> 8];
  }
  *written = w;
  return i;
}

size_t EncodeUnitsAvx2(const unsigned char* in, size_t count, SingleByteIndex index, uint32_t identity,
                       unsigned char* out) {
  size_t written = 0;
  size_t i = 0;
  if (count >= kVectorUnits) {
    const EncodePlan plan = PlanFor(index, identity);
    if (plan.usable) i = EncodeRunsAvx2(in, count, index, plan, out, &written);
  }
  return EncodeUnitsFrom(in, count, index, identity, out, i, written);
}

// Decodes whole runs of 32 bytes while they last and returns the bytes taken: each
// byte widened to its unit, the bytes 0x80-0x9F of a 128-shaped table looked up
// among the plan's 32 units by shuffles (low and high bytes of the units apart).
ZRV_TARGET_AVX2 size_t DecodeRunsAvx2(const unsigned char* in, size_t count, const SingleByteDecodePlan& plan,
                                      unsigned char* out) {
  const auto& low = plan.low;
  const auto& high = plan.high;
  const __m256i low0 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low[0])));
  const __m256i low1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low[1])));
  const __m256i high0 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high[0])));
  const __m256i high1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high[1])));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i bit4 = _mm256_set1_epi8(0x10);
  const __m256i top3 = _mm256_set1_epi8(static_cast<char>(0xE0));
  const __m256i c1_top = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i zero = _mm256_setzero_si256();
  const bool looks_up = plan.shape == 128;
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i lo = v;
    __m256i hi = zero;
    if (looks_up && _mm256_movemask_epi8(v) != 0) {
      const __m256i c1 = _mm256_cmpeq_epi8(_mm256_and_si256(v, top3), c1_top);
      const __m256i index = _mm256_and_si256(v, nibble);
      const __m256i upper = _mm256_cmpeq_epi8(_mm256_and_si256(v, bit4), bit4);
      const __m256i looked_lo =
          _mm256_blendv_epi8(_mm256_shuffle_epi8(low0, index), _mm256_shuffle_epi8(low1, index), upper);
      const __m256i looked_hi =
          _mm256_blendv_epi8(_mm256_shuffle_epi8(high0, index), _mm256_shuffle_epi8(high1, index), upper);
      lo = _mm256_blendv_epi8(v, looked_lo, c1);
      hi = _mm256_and_si256(looked_hi, c1);
    }
    // Per 128-bit lane: units 0-7 and 8-15 of the lane; then put back in order.
    const __m256i units_a = _mm256_unpacklo_epi8(lo, hi);
    const __m256i units_b = _mm256_unpackhi_epi8(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute2x128_si256(units_a, units_b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32),
                        _mm256_permute2x128_si256(units_a, units_b, 0x31));
  }
  return i;
}

void DecodeBytesAvx2(const unsigned char* in, size_t count, const unsigned short* table, uint32_t identity,
                     const SingleByteDecodePlan& plan, unsigned char* out) {
  const size_t i = plan.shape != 0 ? DecodeRunsAvx2(in, count, plan, out) : 0;
  DecodeBytesFrom(in, count, table, identity, out, i);
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------
// NEON.

// Bit k for each byte k of `mask` (each 0 or 0xFF).
inline uint32_t ByteMask(uint8x16_t mask) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(mask, weights);
  return uint32_t{vaddv_u8(vget_low_u8(bits))} | uint32_t{vaddv_u8(vget_high_u8(bits))} << 8;
}

// EncodeRunsAvx2 with two 8-lane vectors a run, narrowed where AVX2 packs, and
// table lookups where it shuffles.
size_t EncodeRunsNeon(const unsigned char* in, size_t count, SingleByteIndex index, const EncodePlan& plan,
                      unsigned char* out, size_t* written) {
  const uint16x8_t zero = vdupq_n_u16(0);
  const uint16x8_t below_top = vdupq_n_u16(static_cast<uint16_t>(plan.self_below - 1));
  const uint16x8_t from = vdupq_n_u16(plan.self_from);
  const auto lanes = [&](uint16x8_t v, uint16x8_t& self) {
    const uint16x8_t high = vshrq_n_u16(v, 8);
    const uint16x8_t low_page = vceqq_u16(high, zero);
    self = vandq_u16(vcgeq_u16(v, from), low_page);
    if (plan.self_below != 0) self = vorrq_u16(self, vcleq_u16(v, below_top));
    uint16x8_t lookup = vbicq_u16(low_page, self);
    for (size_t k = 0; k < plan.page_count; ++k) lookup = vorrq_u16(lookup, vceqq_u16(high, vdupq_n_u16(plan.pages[k])));
    return lookup;
  };
  size_t w = *written;
  size_t i = 0;
  for (; i + kRun <= count; i += kRun) {
    const uint16x8_t a = vreinterpretq_u16_u8(vld1q_u8(in + 2 * i));
    const uint16x8_t b = vreinterpretq_u16_u8(vld1q_u8(in + 2 * i + 16));
    uint16x8_t self_a;
    uint16x8_t self_b;
    const uint16x8_t lookup_a = lanes(a, self_a);
    const uint16x8_t lookup_b = lanes(b, self_b);
    uint8x16_t bytes = vcombine_u8(vmovn_u16(a), vmovn_u16(b));
    uint32_t keep = ByteMask(vcombine_u8(vmovn_u16(self_a), vmovn_u16(self_b)));
    const uint32_t looked_up = ByteMask(vcombine_u8(vmovn_u16(lookup_a), vmovn_u16(lookup_b)));
    if (looked_up != 0) {
      alignas(16) unsigned char lane_bytes[16];
      vst1q_u8(lane_bytes, bytes);
      LookUpLanes(in + 2 * i, index, looked_up, lane_bytes, keep);
      bytes = vld1q_u8(lane_bytes);
    }
    if (keep == 0xFFFF) {
      vst1q_u8(out + w, bytes);
      w += 16;
      continue;
    }
    vst1_u8(out + w, vtbl1_u8(vget_low_u8(bytes), vld1_u8(kBytePacking.shuffle[keep & 0xFF].data())));
    w += kBytePacking.count[keep & 0xFF];
    vst1_u8(out + w, vtbl1_u8(vget_high_u8(bytes), vld1_u8(kBytePacking.shuffle[keep >> 8].data())));
    w += kBytePacking.count[keep >> 8];
  }
  *written = w;
  return i;
}

size_t EncodeUnitsNeon(const unsigned char* in, size_t count, SingleByteIndex index, uint32_t identity,
                       unsigned char* out) {
  size_t written = 0;
  size_t i = 0;
  if (count >= kVectorUnits) {
    const EncodePlan plan = PlanFor(index, identity);
    if (plan.usable) i = EncodeRunsNeon(in, count, index, plan, out, &written);
  }
  return EncodeUnitsFrom(in, count, index, identity, out, i, written);
}

// Decodes whole runs of 16 bytes while they last and returns the bytes taken. For
// a 128-shaped table, byte - 0x80 indexes the plan's 32 units: the bytes
// 0x80-0x9F land within the two-vector table and every other byte past it, where
// a lookup gives 0 (the high byte) or keeps the byte itself (the low byte).
size_t DecodeRunsNeon(const unsigned char* in, size_t count, const SingleByteDecodePlan& plan, unsigned char* out) {
  const uint8x16x2_t low = {{vld1q_u8(plan.low[0]), vld1q_u8(plan.low[1])}};
  const uint8x16x2_t high = {{vld1q_u8(plan.high[0]), vld1q_u8(plan.high[1])}};
  const bool looks_up = plan.shape == 128;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    uint8x16x2_t units = {{v, vdupq_n_u8(0)}};
    if (looks_up && vmaxvq_u8(v) >= 0x80) {
      const uint8x16_t index = vsubq_u8(v, vdupq_n_u8(0x80));
      units.val[0] = vqtbx2q_u8(v, low, index);
      units.val[1] = vqtbl2q_u8(high, index);
    }
    vst2q_u8(out + 2 * i, units);  // low and high bytes interleaved: little-endian units
  }
  return i;
}

void DecodeBytesNeon(const unsigned char* in, size_t count, const unsigned short* table, uint32_t identity,
                     const SingleByteDecodePlan& plan, unsigned char* out) {
  const size_t i = plan.shape != 0 ? DecodeRunsNeon(in, count, plan, out) : 0;
  DecodeBytesFrom(in, count, table, identity, out, i);
}

#endif  // ZRV_NEON_KERNELS

SingleByteKernels ChooseKernels(CpuLevel level) {
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kAvx2)) return {EncodeUnitsAvx2, DecodeBytesAvx2};
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) return {EncodeUnitsNeon, DecodeBytesNeon};
#endif
  (void)level;
  return {EncodeUnitsScalar, DecodeBytesScalar};
}

}  // namespace

SingleByteDecodePlan DecodePlanFor(const unsigned short* table, uint32_t identity) {
  SingleByteDecodePlan plan;
  if (identity == 256) {
    plan.shape = 256;
    return plan;
  }
  if (identity != 128) return plan;
  for (uint32_t b = 0xA0; b < 0x100; ++b) {
    if (table[b] != b) return plan;
  }
  for (size_t k = 0; k < 32; ++k) {
    plan.low[k >> 4][k & 15] = static_cast<uint8_t>(table[0x80 + k] & 0xFF);
    plan.high[k >> 4][k & 15] = static_cast<uint8_t>(table[0x80 + k] >> 8);
  }
  plan.shape = 128;
  return plan;
}

const SingleByteKernels& ChosenSingleByteKernels() {
  static const SingleByteKernels kernels = ChooseKernels(SimdLevel());
  return kernels;
}

}  // namespace zrv
