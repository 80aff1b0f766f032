#include "numeric/similarity_kernels.h"

#include <cstddef>
#include <cstdint>

#include "common/cpu_level.h"
#include "numeric/similarity_word.h"

#if defined(ZRV_X86_KERNELS)
#include <emmintrin.h>
#elif defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

using similarity_word::ByteUnits;
using similarity_word::DistanceWithinWord;
using similarity_word::Load;
using similarity_word::Matching;
using similarity_word::MatchWithinWord;
using similarity_word::WordMasks;

// ---------------------------------------------------------------------------
// Portable forms: the masks from a table.

Matching MatchBytesScalar(ByteUnits a, ByteUnits b, int64_t window) {
  return MatchWithinWord(a, b, window, WordMasks(b.data, b.length, a.data, a.length));
}

int64_t DistanceBytesScalar(ByteUnits pattern, ByteUnits text) {
  return DistanceWithinWord(pattern, text, WordMasks(pattern.data, pattern.length, text.data, text.length));
}

#if defined(ZRV_X86_KERNELS)

// ---------------------------------------------------------------------------
// SSE2 forms.

// The masks of a pattern of 1 to 16 · kRegisters bytes, found by comparing each
// text byte with the whole pattern in a few vector registers: no table to set up,
// which for a short pair costs more than all the comparisons.
//
// The registers are loaded straight from the pattern, never reading past its ends
// and never through a copy (a wide load of bytes just stored one by one waits for
// the stores to drain): each holds the pattern's bytes from some offset on, loads
// overlapping where the length is not a multiple of theirs, and a comparison's bits
// are shifted to their places and cut to the bytes the load holds. Overlapping bits
// agree, so they are simply or-ed.
template <int kRegisters>
class ByteVectorMasks {
 public:
  static constexpr int32_t kLongest = 16 * kRegisters;

  ByteVectorMasks(const unsigned char* pattern, int32_t length) {
    constexpr auto kCount = static_cast<size_t>(kRegisters);
    if (length >= 16) {
      for (size_t r = 0; r < kCount; ++r) {
        const int32_t at = 16 * static_cast<int32_t>(r) < length - 16 ? 16 * static_cast<int32_t>(r) : length - 16;
        parts_[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + at));
        shift_[r] = at;
        valid_[r] = 0xFFFF;
      }
      return;
    }
    // Shorter than one register: two loads of 8 or 4 bytes, or for fewer than 4 bytes
    // the first, middle and last, in the low lanes of the first two registers.
    for (size_t r = 0; r < kCount; ++r) {
      parts_[r] = _mm_setzero_si128();
      shift_[r] = 0;
      valid_[r] = 0;
    }
    if (length >= 8) {
      parts_[0] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pattern));
      parts_[1] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pattern + length - 8));
      shift_[1] = length - 8;
      valid_[0] = valid_[1] = 0xFF;
    } else if (length >= 4) {
      parts_[0] = _mm_cvtsi32_si128(static_cast<int>(Load<uint32_t>(pattern)));
      parts_[1] = _mm_cvtsi32_si128(static_cast<int>(Load<uint32_t>(pattern + length - 4)));
      shift_[1] = length - 4;
      valid_[0] = valid_[1] = 0xF;
    } else {
      const uint32_t bytes =
          pattern[0] | (uint32_t{pattern[length / 2]} << 8) | (uint32_t{pattern[length - 1]} << 16);
      parts_[0] = _mm_cvtsi32_si128(static_cast<int>(bytes));
      valid_[0] = (1u << length) - 1;
    }
  }

  uint64_t Get(unsigned char unit) const {
    const __m128i v = _mm_set1_epi8(static_cast<char>(unit));
    uint64_t mask = 0;
    for (size_t r = 0; r < static_cast<size_t>(kRegisters); ++r) {
      const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, parts_[r])));
      mask |= static_cast<uint64_t>(equal & valid_[r]) << shift_[r];
    }
    return mask;
  }

 private:
  __m128i parts_[static_cast<size_t>(kRegisters)];
  int32_t shift_[static_cast<size_t>(kRegisters)];
  uint32_t valid_[static_cast<size_t>(kRegisters)];
};

Matching MatchBytesSse2(ByteUnits a, ByteUnits b, int64_t window) {
  if (b.length <= ByteVectorMasks<2>::kLongest) return MatchWithinWord(a, b, window, ByteVectorMasks<2>(b.data, b.length));
  return MatchWithinWord(a, b, window, ByteVectorMasks<4>(b.data, b.length));
}

int64_t DistanceBytesSse2(ByteUnits pattern, ByteUnits text) {
  if (pattern.length <= ByteVectorMasks<2>::kLongest) {
    return DistanceWithinWord(pattern, text, ByteVectorMasks<2>(pattern.data, pattern.length));
  }
  return DistanceWithinWord(pattern, text, ByteVectorMasks<4>(pattern.data, pattern.length));
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// ---------------------------------------------------------------------------
// NEON forms: as the SSE2 ones, with the byte mask of a comparison summed from one
// bit per lane.

inline uint32_t ByteMaskNeon(uint8x16_t v) {
  static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(v, vld1q_u8(kBits));
  return vaddv_u8(vget_low_u8(bits)) | (static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
}

// The masks of a pattern of 1 to 16 · kRegisters bytes, found by comparing each
// text byte with the whole pattern in a few vector registers: no table to set up,
// which for a short pair costs more than all the comparisons.
//
// The registers are loaded straight from the pattern, never reading past its ends
// and never through a copy (a wide load of bytes just stored one by one waits for
// the stores to drain): each holds the pattern's bytes from some offset on, loads
// overlapping where the length is not a multiple of theirs, and a comparison's bits
// are shifted to their places and cut to the bytes the load holds. Overlapping bits
// agree, so they are simply or-ed.
template <int kRegisters>
class ByteVectorMasksNeon {
 public:
  static constexpr int32_t kLongest = 16 * kRegisters;

  ByteVectorMasksNeon(const unsigned char* pattern, int32_t length) {
    constexpr auto kCount = static_cast<size_t>(kRegisters);
    if (length >= 16) {
      for (size_t r = 0; r < kCount; ++r) {
        const int32_t at = 16 * static_cast<int32_t>(r) < length - 16 ? 16 * static_cast<int32_t>(r) : length - 16;
        parts_[r] = vld1q_u8(pattern + at);
        shift_[r] = at;
        valid_[r] = 0xFFFF;
      }
      return;
    }
    // Shorter than one register: two loads of 8 or 4 bytes, or for fewer than 4 bytes
    // the first, middle and last, in the low lanes of the first two registers.
    for (size_t r = 0; r < kCount; ++r) {
      parts_[r] = vdupq_n_u8(0);
      shift_[r] = 0;
      valid_[r] = 0;
    }
    if (length >= 8) {
      parts_[0] = vcombine_u8(vld1_u8(pattern), vdup_n_u8(0));
      parts_[1] = vcombine_u8(vld1_u8(pattern + length - 8), vdup_n_u8(0));
      shift_[1] = length - 8;
      valid_[0] = valid_[1] = 0xFF;
    } else if (length >= 4) {
      parts_[0] = vreinterpretq_u8_u32(vsetq_lane_u32(Load<uint32_t>(pattern), vdupq_n_u32(0), 0));
      parts_[1] = vreinterpretq_u8_u32(vsetq_lane_u32(Load<uint32_t>(pattern + length - 4), vdupq_n_u32(0), 0));
      shift_[1] = length - 4;
      valid_[0] = valid_[1] = 0xF;
    } else {
      const uint32_t bytes =
          pattern[0] | (uint32_t{pattern[length / 2]} << 8) | (uint32_t{pattern[length - 1]} << 16);
      parts_[0] = vreinterpretq_u8_u32(vsetq_lane_u32(bytes, vdupq_n_u32(0), 0));
      valid_[0] = (1u << length) - 1;
    }
  }

  uint64_t Get(unsigned char unit) const {
    const uint8x16_t v = vdupq_n_u8(unit);
    uint64_t mask = 0;
    for (size_t r = 0; r < static_cast<size_t>(kRegisters); ++r) {
      const uint32_t equal = ByteMaskNeon(vceqq_u8(v, parts_[r]));
      mask |= static_cast<uint64_t>(equal & valid_[r]) << shift_[r];
    }
    return mask;
  }

 private:
  uint8x16_t parts_[static_cast<size_t>(kRegisters)];
  int32_t shift_[static_cast<size_t>(kRegisters)];
  uint32_t valid_[static_cast<size_t>(kRegisters)];
};

Matching MatchBytesNeon(ByteUnits a, ByteUnits b, int64_t window) {
  if (b.length <= ByteVectorMasksNeon<2>::kLongest) {
    return MatchWithinWord(a, b, window, ByteVectorMasksNeon<2>(b.data, b.length));
  }
  return MatchWithinWord(a, b, window, ByteVectorMasksNeon<4>(b.data, b.length));
}

int64_t DistanceBytesNeon(ByteUnits pattern, ByteUnits text) {
  if (pattern.length <= ByteVectorMasksNeon<2>::kLongest) {
    return DistanceWithinWord(pattern, text, ByteVectorMasksNeon<2>(pattern.data, pattern.length));
  }
  return DistanceWithinWord(pattern, text, ByteVectorMasksNeon<4>(pattern.data, pattern.length));
}

#endif  // ZRV_NEON_KERNELS

SimilarityKernels KernelsFor(CpuLevel level) {
  SimilarityKernels kernels = {MatchBytesScalar, DistanceBytesScalar};
#if defined(ZRV_X86_KERNELS)
  if (Includes(level, CpuLevel::kSse2)) kernels = {MatchBytesSse2, DistanceBytesSse2};
#elif defined(ZRV_NEON_KERNELS)
  if (Includes(level, CpuLevel::kNeon)) kernels = {MatchBytesNeon, DistanceBytesNeon};
#endif
  (void)level;
  return kernels;
}

}  // namespace

const SimilarityKernels& ChosenSimilarityKernels() {
  static const SimilarityKernels kernels = KernelsFor(SimdLevel());
  return kernels;
}

}  // namespace zrv
