#include "textformat/html_decode_in_place_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "textformat/html_lanes_kernels.h"
#include "textformat/html_reference_memo.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv::html {
namespace {

// The chain over the masks `Lanes` gives: `Lanes::Scan(p, semicolons, stops)`
// sets bit k of `semicolons` for each ";" among the sixteen bytes at `p`, and of
// `stops` for each "&" or byte of 0x80 or more among the 32, and returns the
// first eight bytes as one word in machine order.
template <typename Lanes>
size_t DecodeChainWith(const unsigned char* in, size_t n, size_t at, ReferenceMemo& memo, unsigned char*& out) {
  unsigned char* put = out;
  // The step moves a pointer, which the next step's loads take as it stands.
  const unsigned char* amp = in + at;
  const unsigned char* const last = in + (n - kChainReach);  // the last "&" a step may read from
  memo.Ready();
  while (amp <= last) {
    uint64_t semicolons;
    uint64_t stops;
    const uint64_t first = Lanes::Scan(amp + 1, semicolons, stops);
    // The run up to the first ";", or a length of 9 when none closes it within
    // nine bytes, which no slot holds. A slot that holds the run's bytes is one
    // of an ASCII run: so a hit needs no test of its own for either.
    const auto length = static_cast<size_t>(__builtin_ctzll(semicolons | 0x200u));
    const uint64_t key = ReferenceMemo::KeyOfPacked(first, length);
    const ReferenceMemo::Slot& slot = memo.SlotIn(key, length);
    if (!ReferenceMemo::Holds(slot, key, length)) break;
    // The stops the text after the reference may end at, and where that text
    // starts (both from the byte after the "&"). For a reference, the bits up to
    // its ";", which a hit puts within nine bytes, are cleared by the mask of the
    // lowest bit set and those below it, which waits on nothing but the compare.
    uint64_t ahead;
    size_t from;
    if (slot.advance > 1) {
      std::memcpy(put, &slot.bytes, 4);
      put += slot.outLength;
      ahead = stops & ~(semicolons ^ (semicolons - 1));
      from = length + 1;
    } else if (slot.advance == 1) {
      *put++ = u'&';  // no reference: its run is text
      ahead = stops;
      from = 0;
    } else {
      const ReferenceMemo::PairKey pair = ReferenceMemo::PairKeyOf(amp);
      const ReferenceMemo::PairSlot& pairSlot = memo.PairIn(pair);
      if (!ReferenceMemo::Holds(pairSlot, pair)) break;
      std::memcpy(put, &pairSlot.bytes, 4);
      put += 4;
      ahead = stops & ~uint64_t{0x7FFF};
      from = 15;
    }
    std::memcpy(put, amp + 1 + from, 32);
    if (ahead == 0) {
      // No stop within the window: a long stretch, for the scan.
      put += kChainWindow - from;
      amp += 1 + kChainWindow;
      break;
    }
    const auto stop = static_cast<size_t>(__builtin_ctzll(ahead));
    put += stop - from;
    amp += 1 + stop;
    if (*amp != u'&') break;
  }
  out = put;
  return static_cast<size_t>(amp - in);
}

// ---------------------------------------------------------------------------------
// Portable forms.

RunMasks RunMasksScalar(const unsigned char* bytes) {
  RunMasks masks{0, 0};
  for (unsigned k = 0; k < 16; ++k) {
    masks.semicolons |= static_cast<uint32_t>(bytes[k] == u';') << k;
    masks.beyond |= static_cast<uint32_t>(bytes[k] >= 0x80) << k;
  }
  return masks;
}

struct ScalarLanes {
  static uint64_t Scan(const unsigned char* p, uint64_t& semicolons, uint64_t& stops) {
    semicolons = RunMasksScalar(p).semicolons;
    stops = 0;
    for (unsigned k = 0; k < 32; ++k) stops |= uint64_t{p[k] == u'&' || p[k] >= 0x80} << k;
    uint64_t first;
    std::memcpy(&first, p, sizeof first);
    return first;
  }
};

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------------
// SSE2.

RunMasks RunMasksSse2(const unsigned char* bytes) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return {static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(0x3B)))),
          static_cast<uint32_t>(_mm_movemask_epi8(raw))};
}

struct Sse2Lanes {
  static uint64_t Scan(const unsigned char* p, uint64_t& semicolons, uint64_t& stops) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i ampersands = _mm_set1_epi8(0x26);
    semicolons = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(0x3B))));
    stops = uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(raw, ampersands), raw)))} |
            uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(far, ampersands), far)))}
                << 16;
    uint64_t first;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&first), raw);
    return first;
  }
};

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------------
// NEON.

RunMasks RunMasksNeon(const unsigned char* bytes) {
  const uint8x16_t raw = vld1q_u8(bytes);
  return {ByteMask(vceqq_u8(raw, vdupq_n_u8(0x3B))), ByteMask(HighBytes(raw))};
}

struct NeonLanes {
  static uint64_t Scan(const unsigned char* p, uint64_t& semicolons, uint64_t& stops) {
    const uint8x16_t raw = vld1q_u8(p);
    const uint8x16_t far = vld1q_u8(p + 16);
    const uint8x16_t ampersands = vdupq_n_u8(0x26);
    semicolons = ByteMask(vceqq_u8(raw, vdupq_n_u8(0x3B)));
    stops = uint64_t{ByteMask(vorrq_u8(vceqq_u8(raw, ampersands), HighBytes(raw)))} |
            uint64_t{ByteMask(vorrq_u8(vceqq_u8(far, ampersands), HighBytes(far)))} << 16;
    return vgetq_lane_u64(vreinterpretq_u64_u8(raw), 0);
  }
};

#endif  // ZRV_NEON_KERNELS

HtmlDecodeKernels ChooseKernels(CpuLevel level) {
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kSse2)) return {RunMasksSse2, DecodeChainWith<Sse2Lanes>};
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) return {RunMasksNeon, DecodeChainWith<NeonLanes>};
#endif
  (void)level;
  return {RunMasksScalar, DecodeChainWith<ScalarLanes>};
}

}  // namespace

const HtmlDecodeKernels& ChosenHtmlDecodeKernels() {
  static const HtmlDecodeKernels kernels = ChooseKernels(SimdLevel());
  return kernels;
}

}  // namespace zrv::html
