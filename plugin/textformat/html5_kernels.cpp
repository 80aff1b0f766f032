/*
 * Finds, copies or escapes runs of bytes up to a stop byte, 16 or 32 bytes at a time where the
 * processor allows it. ChosenHtml5Kernels picks one family of four functions by CPU level on its
 * first call and hands out that same family afterwards. The functions that take a set turn its
 * count into a template argument through WithCount; their block loops run while a whole block fits
 * and leave the rest to a narrower form, down to the scalar one. Every form returns how many input
 * bytes come before the stop, or the full count when there is none, so the families are
 * interchangeable. Output past the reported end is scratch.
 */
#include "textformat/html5_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"

#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif
#if defined(ZRV_NEON_KERNELS)
#include <arm_neon.h>
#endif

namespace zrv {
namespace {

// ---------------------------------------------------------------------------
// Portable forms: one table lookup per byte. They also take the ends that the
// vector forms leave over.

size_t FindStopScalar(const unsigned char* in, size_t count, const StopSet& set) {
  // The scalar forms look bytes up in set.stops, while the vector forms compare with set.bytes and
  // set.high. Both views must describe the same bytes, or a stop would be seen or missed depending
  // on where in the run it falls.
  for (size_t i = 0; i < count; ++i) {
    if (set.stops[in[i]]) return i;
  }
  return count;
}

// Copies up to the first byte of the set and returns its offset; the stop itself is not copied.
// "ab<c" with "<" in the set writes "ab" and returns 2.
size_t CopyToStopScalar(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  for (size_t i = 0; i < count; ++i) {
    if (set.stops[in[i]]) return i;
    out[i] = in[i];
  }
  return count;
}

// Takes a single byte in place of a set, so it needs no table. A count of 0 returns 0, which lets
// the vector forms call it even when no bytes are left over.
size_t CopyToByteScalar(const unsigned char* in, size_t count, unsigned char* out, unsigned char stop) {
  for (size_t i = 0; i < count; ++i) {
    if (in[i] == stop) return i;
    out[i] = in[i];
  }
  return count;
}

// Writes the replacement of `c` at `out` (eight bytes stored, its length kept).
inline unsigned char* PutReplacement(const EscapeTable& table, unsigned char c, unsigned char* out) {
  // A copy of fixed size needs no loop over the length, but it writes past short replacements, and
  // the next write covers the excess. The output must have room for it: with replacements of six
  // bytes, the last of count input bytes can start at 6 * (count - 1), so the store ends at 6 *
  // count + 2, within the 6 * slice + 32 that the encoder reserves.
  std::memcpy(out, table.text[c].data(), 8);
  return out + table.length[c];
}

// Replaces the bytes that have a replacement, copies the others and ends at the first stop. It
// returns the input consumed and puts the output length in written; the two differ as soon as
// something is replaced. For "a<b" with "<" as "&lt;" it returns 3 and writes 6.
size_t EscapeScalar(const unsigned char* in, size_t count, unsigned char* out, const EscapeTable& table,
                    size_t* written) {
  unsigned char* const start = out;
  size_t i = 0;
  for (; i < count; ++i) {
    const unsigned char c = in[i];
    // The replacement is tested before the stop, so a byte that has both is replaced and the run
    // goes on.
    if (table.length[c] != 0) {
      out = PutReplacement(table, c, out);
    } else if (table.stop[c]) {
      // The stop is neither consumed nor written: the caller finds it at the returned offset and
      // must step over it itself, or the next call would end at once.
      break;
    } else {
      *out++ = c;
    }
  }
  *written = static_cast<size_t>(out - start);
  return i;
}

// ---------------------------------------------------------------------------
// Vector forms: whole blocks from the start, each compared once with every byte of
// the set (the number of bytes fixed at compile time, so the comparisons unroll);
// the rest goes to the portable form. A block is stored before its stops are
// looked at, so a copy costs one load and one store per block. The escape kernel
// handles the first replaced byte of a block and goes on from the byte after it,
// with a block loaded from there.

// Calls `body.template operator()<N>()` with N the set's count, 1 to 8.
template <typename Body>
inline auto WithCount(int count, Body&& body) {
  // N must be at least 1, since the masks compare with wanted[0] unconditionally. The default
  // takes 8 and also any count outside 1 to 7, so a set has to keep its count in range.
  switch (count) {
    case 1: return body.template operator()<1>();
    case 2: return body.template operator()<2>();
    case 3: return body.template operator()<3>();
    case 4: return body.template operator()<4>();
    case 5: return body.template operator()<5>();
    case 6: return body.template operator()<6>();
    case 7: return body.template operator()<7>();
    default: return body.template operator()<8>();
  }
}

#if defined(ZRV_X86_KERNELS)

// The set spread over registers, one per byte looked for, built once per call before the loop.
// Bytes from 0x80 up are not listed one by one but covered by the high flag.
template <int N>
struct Sse2Set {
  __m128i wanted[static_cast<size_t>(N)];
  bool high;
  explicit Sse2Set(const StopSet& set) : high(set.high) {
    for (int k = 0; k < N; ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(set.bytes[static_cast<size_t>(k)]));
  }
  // Gives one bit per byte of the block, the lowest for the first byte in memory, so the count of
  // trailing zeros is the offset of the first hit.
  unsigned Mask(__m128i v) const {
    __m128i hits = _mm_cmpeq_epi8(v, wanted[0]);
    for (int k = 1; k < N; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, wanted[k]));
    // The movemask below reads only the top bit of each byte, and that bit is set in v itself
    // exactly for 0x80 and above. Or-ing v in therefore marks 0xC3 and not 0x41, without another
    // comparison; the other bits it brings along are ignored.
    if (high) hits = _mm_or_si128(hits, v);
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
};

template <int N>
size_t FindStopSse2N(const unsigned char* in, size_t count, const StopSet& set) {
  const Sse2Set<N> s(set);
  size_t i = 0;
  // Written as a sum because count - 16 would wrap around for a count below 16.
  for (; i + 16 <= count; i += 16) {
    const unsigned mask = s.Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    // The zero test has to come first, as __builtin_ctz is undefined for 0.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + FindStopScalar(in + i, count - i, set);
}

template <int N>
size_t CopyToStopSse2N(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  const Sse2Set<N> s(set);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // The store may run past the stop but not past out + count, since the loop condition holds for
    // the output as well. A caller needs room for count bytes even if the stop comes early.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    const unsigned mask = s.Mask(v);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + CopyToStopScalar(in + i, count - i, out + i, set);
}

size_t FindStopSse2(const unsigned char* in, size_t count, const StopSet& set) {
  return WithCount(set.count, [&]<int N>() { return FindStopSse2N<N>(in, count, set); });
}
size_t CopyToStopSse2(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  return WithCount(set.count, [&]<int N>() { return CopyToStopSse2N<N>(in, count, out, set); });
}

size_t CopyToByteSse2(const unsigned char* in, size_t count, unsigned char* out, unsigned char stop) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(stop));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + CopyToByteScalar(in + i, count - i, out + i, stop);
}

// Input and output advance separately here, as a replacement makes the output longer than what was
// read. Take 20 bytes whose third is "<": the first block gives k = 2, four bytes of "&lt;" go to
// offset 2, and the next block is loaded from input 3 and stored at output 6. That block has no
// hit, the last byte goes to the scalar form, and written is 23.
template <int N>
size_t EscapeSse2N(const unsigned char* in, size_t count, unsigned char* out, const EscapeTable& table,
                   size_t* written) {
  const Sse2Set<N> s(table.set);
  unsigned char* const start = out;
  size_t i = 0;
  while (i + 16 <= count) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // The whole block is stored at the output cursor before the hits are known. From the first hit
    // on, the replacement and the following stores overwrite it.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const unsigned mask = s.Mask(v);
    if (mask == 0) {
      i += 16;
      out += 16;
      continue;
    }
    const auto k = static_cast<size_t>(__builtin_ctz(mask));
    const unsigned char c = in[i + k];
    out += k;
    i += k;
    // A byte of the set without a replacement counts as a stop here, and table.stop is not
    // consulted. Each byte of table.set thus needs a replacement or a stop mark, and no other byte
    // may have either, or this loop and EscapeScalar would treat it differently.
    if (table.length[c] == 0) {
      *written = static_cast<size_t>(out - start);
      return i;
    }
    out = PutReplacement(table, c, out);
    ++i;
  }
  // The scalar form counts from the cursor it is given, so its length is collected apart and added
  // to what the blocks wrote.
  size_t tail = 0;
  i += EscapeScalar(in + i, count - i, out, table, &tail);
  *written = static_cast<size_t>(out - start) + tail;
  return i;
}

size_t EscapeSse2(const unsigned char* in, size_t count, unsigned char* out, const EscapeTable& table,
                  size_t* written) {
  return WithCount(table.set.count, [&]<int N>() { return EscapeSse2N<N>(in, count, out, table, written); });
}

template <int N>
struct Avx2Set {
  __m256i wanted[static_cast<size_t>(N)];
  bool high;
  ZRV_TARGET_AVX2 explicit Avx2Set(const StopSet& set) : high(set.high) {
    for (int k = 0; k < N; ++k) {
      wanted[k] = _mm256_set1_epi8(static_cast<char>(set.bytes[static_cast<size_t>(k)]));
    }
  }
  ZRV_TARGET_AVX2 uint32_t Mask(__m256i v) const {
    __m256i hits = _mm256_cmpeq_epi8(v, wanted[0]);
    for (int k = 1; k < N; ++k) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, wanted[k]));
    if (high) hits = _mm256_or_si256(hits, v);
    // A hit in byte 31 makes the int result negative; the cast keeps all 32 bits as they are.
    return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
  }
};

template <int N>
ZRV_TARGET_AVX2 size_t FindStopAvx2N(const unsigned char* in, size_t count, const StopSet& set) {
  const Avx2Set<N> s(set);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const uint32_t mask = s.Mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  // N is already known, so the SSE2 template is called directly without a second switch. Of 63
  // bytes without a stop, 32 go here, 16 to the SSE2 block and 15 to the scalar loop.
  return i + FindStopSse2N<N>(in + i, count - i, set);
}

template <int N>
ZRV_TARGET_AVX2 size_t CopyToStopAvx2N(const unsigned char* in, size_t count, unsigned char* out,
                                       const StopSet& set) {
  const Avx2Set<N> s(set);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    const uint32_t mask = s.Mask(v);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + CopyToStopSse2N<N>(in + i, count - i, out + i, set);
}

ZRV_TARGET_AVX2 size_t FindStopAvx2(const unsigned char* in, size_t count, const StopSet& set) {
  // The lambda is a function of its own, so it carries the target mark as well as the function
  // around it.
  return WithCount(set.count, [&]<int N>() ZRV_TARGET_AVX2 { return FindStopAvx2N<N>(in, count, set); });
}
ZRV_TARGET_AVX2 size_t CopyToStopAvx2(const unsigned char* in, size_t count, unsigned char* out,
                                      const StopSet& set) {
  return WithCount(set.count, [&]<int N>() ZRV_TARGET_AVX2 { return CopyToStopAvx2N<N>(in, count, out, set); });
}

ZRV_TARGET_AVX2 size_t CopyToByteAvx2(const unsigned char* in, size_t count, unsigned char* out,
                                      unsigned char stop) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(stop));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return i + CopyToByteSse2(in + i, count - i, out + i, stop);
}

// The same steps as EscapeSse2N with 32-byte blocks. Each replacement reloads from the byte after
// it, so fewer than 32 bytes may remain after any hit, and the SSE2 form finishes them.
template <int N>
ZRV_TARGET_AVX2 size_t EscapeAvx2N(const unsigned char* in, size_t count, unsigned char* out,
                                   const EscapeTable& table, size_t* written) {
  const Avx2Set<N> s(table.set);
  unsigned char* const start = out;
  size_t i = 0;
  while (i + 32 <= count) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    const uint32_t mask = s.Mask(v);
    if (mask == 0) {
      i += 32;
      out += 32;
      continue;
    }
    const auto k = static_cast<size_t>(__builtin_ctz(mask));
    const unsigned char c = in[i + k];
    out += k;
    i += k;
    if (table.length[c] == 0) {
      *written = static_cast<size_t>(out - start);
      return i;
    }
    out = PutReplacement(table, c, out);
    ++i;
  }
  size_t tail = 0;
  i += EscapeSse2N<N>(in + i, count - i, out, table, &tail);
  *written = static_cast<size_t>(out - start) + tail;
  return i;
}

ZRV_TARGET_AVX2 size_t EscapeAvx2(const unsigned char* in, size_t count, unsigned char* out,
                                  const EscapeTable& table, size_t* written) {
  return WithCount(table.set.count,
                   [&]<int N>() ZRV_TARGET_AVX2 { return EscapeAvx2N<N>(in, count, out, table, written); });
}

#endif  // ZRV_X86_KERNELS

#if defined(ZRV_NEON_KERNELS)

// Four bits per byte of a comparison, low byte first: the offset of the first hit
// is the count of trailing zero bits divided by four.
inline uint64_t NibbleMask(uint8x16_t hits) {
  // Each 16-bit lane is shifted right by 4 and narrowed to 8 bits, which keeps one nibble of each
  // of its two bytes. A hit in byte 5 fills bits 20 to 23; 20 trailing zeros shifted right by 2
  // give 5 again. The input bytes must be 0x00 or 0xFF for this to hold.
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
}

template <int N>
struct NeonSet {
  uint8x16_t wanted[static_cast<size_t>(N)];
  bool high;
  explicit NeonSet(const StopSet& set) : high(set.high) {
    for (int k = 0; k < N; ++k) wanted[k] = vdupq_n_u8(set.bytes[static_cast<size_t>(k)]);
  }
  uint64_t Mask(uint8x16_t v) const {
    uint8x16_t hits = vceqq_u8(v, wanted[0]);
    for (int k = 1; k < N; ++k) hits = vorrq_u8(hits, vceqq_u8(v, wanted[k]));
    // Unlike the x86 forms, this needs a real comparison: NibbleMask uses more than the top bit,
    // so or-ing v in directly would turn ordinary text into hits.
    if (high) hits = vorrq_u8(hits, vcgeq_u8(v, vdupq_n_u8(0x80)));
    return NibbleMask(hits);
  }
};

template <int N>
size_t FindStopNeonN(const unsigned char* in, size_t count, const StopSet& set) {
  const NeonSet<N> s(set);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint64_t mask = s.Mask(vld1q_u8(in + i));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctzll(mask) >> 2);
  }
  return i + FindStopScalar(in + i, count - i, set);
}

template <int N>
size_t CopyToStopNeonN(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  const NeonSet<N> s(set);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    vst1q_u8(out + i, v);
    const uint64_t mask = s.Mask(v);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctzll(mask) >> 2);
  }
  return i + CopyToStopScalar(in + i, count - i, out + i, set);
}

size_t FindStopNeon(const unsigned char* in, size_t count, const StopSet& set) {
  return WithCount(set.count, [&]<int N>() { return FindStopNeonN<N>(in, count, set); });
}
size_t CopyToStopNeon(const unsigned char* in, size_t count, unsigned char* out, const StopSet& set) {
  return WithCount(set.count, [&]<int N>() { return CopyToStopNeonN<N>(in, count, out, set); });
}

size_t CopyToByteNeon(const unsigned char* in, size_t count, unsigned char* out, unsigned char stop) {
  const uint8x16_t wanted = vdupq_n_u8(stop);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    vst1q_u8(out + i, v);
    const uint64_t mask = NibbleMask(vceqq_u8(v, wanted));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctzll(mask) >> 2);
  }
  return i + CopyToByteScalar(in + i, count - i, out + i, stop);
}

template <int N>
size_t EscapeNeonN(const unsigned char* in, size_t count, unsigned char* out, const EscapeTable& table,
                   size_t* written) {
  const NeonSet<N> s(table.set);
  unsigned char* const start = out;
  size_t i = 0;
  while (i + 16 <= count) {
    const uint8x16_t v = vld1q_u8(in + i);
    vst1q_u8(out, v);
    const uint64_t mask = s.Mask(v);
    if (mask == 0) {
      i += 16;
      out += 16;
      continue;
    }
    // The shift by 2 turns a bit position into a byte offset, four mask bits standing for one
    // byte; without it both cursors would move too far.
    const auto k = static_cast<size_t>(__builtin_ctzll(mask) >> 2);
    const unsigned char c = in[i + k];
    out += k;
    i += k;
    if (table.length[c] == 0) {
      *written = static_cast<size_t>(out - start);
      return i;
    }
    out = PutReplacement(table, c, out);
    ++i;
  }
  size_t tail = 0;
  i += EscapeScalar(in + i, count - i, out, table, &tail);
  *written = static_cast<size_t>(out - start) + tail;
  return i;
}

size_t EscapeNeon(const unsigned char* in, size_t count, unsigned char* out, const EscapeTable& table,
                  size_t* written) {
  return WithCount(table.set.count, [&]<int N>() { return EscapeNeonN<N>(in, count, out, table, written); });
}

#endif  // ZRV_NEON_KERNELS

constexpr Html5Kernels kPortable = {FindStopScalar, CopyToStopScalar, CopyToByteScalar, EscapeScalar};

Html5Kernels Choose() {
#if defined(ZRV_X86_KERNELS)
  // The widest level is asked for first: a processor with AVX2 has SSE2 too, so the reverse order
  // would never reach the 32-byte forms.
  if (AtLeast(CpuLevel::kAvx2)) return {FindStopAvx2, CopyToStopAvx2, CopyToByteAvx2, EscapeAvx2};
  if (AtLeast(CpuLevel::kSse2)) return {FindStopSse2, CopyToStopSse2, CopyToByteSse2, EscapeSse2};
#endif
#if defined(ZRV_NEON_KERNELS)
  if (AtLeast(CpuLevel::kNeon)) return {FindStopNeon, CopyToStopNeon, CopyToByteNeon, EscapeNeon};
#endif
  return kPortable;
}

}  // namespace

const Html5Kernels& ChosenHtml5Kernels() {
  // The language initialises a local static once, even when several threads make the first call
  // together, so the CPU level is tested a single time and the returned reference stays valid.
  static const Html5Kernels chosen = Choose();
  return chosen;
}

// Gives the table-lookup forms whatever the processor offers, without touching the chosen family.
const Html5Kernels& PortableHtml5Kernels() { return kPortable; }

}  // namespace zrv
