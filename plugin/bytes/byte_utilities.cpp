#include "bytes/byte_utilities.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/copy_bytes.h"
#include "common/cpu_level.h"
#include "common/streaming.h"
// The vector forms use 64-bit lane extracts, so they are built for x86-64 only.
#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "hoststring/text_views.h"

namespace {

// The concatenation's working buffer carries this many bytes past the result.
constexpr size_t kConcatSlack = 10;

// A byte string read in place, nil and empty alike as no bytes.
struct Bytes {
  const unsigned char* data;
  size_t length;
};

Bytes ReadBytes(REALstringStruct* s) {
  const StoredBytes stored = ReadStoredBytes(s);
  return {stored.data, static_cast<size_t>(stored.length)};
}

// A working buffer for a result whose every byte is written before it is read.
// Only the slack past the result is cleared: clearing the whole buffer, as a
// zero-filled allocation does, would touch each byte once more for nothing, and on
// a long-running host that reuses its heap it costs as much as the work itself.
// It answers to the same fault seam as the zero-filled working buffers.
class ResultBuffer {
 public:
  explicit ResultBuffer(size_t length, size_t slack = 0) : buffer_(length + slack) {
    if (buffer_ && slack > 0) std::memset(buffer_.get() + length, 0, slack);
  }

  unsigned char* get() const { return buffer_.get(); }

 private:
  UninitializedBuffer<unsigned char> buffer_;
};

// The scans below have a 32-byte form for processors with AVX2 and a 16-byte form
// that every x86-64 processor has, chosen at run time by the CPU level
// (common/cpu_level.h) so that the plug-in still loads on processors without
// AVX2. Each form leaves the bytes it cannot take in whole blocks to the next
// narrower one, down to a byte-wise tail, and none reads past the end of its
// input.
using zrv::AtLeast;
using zrv::CpuLevel;

inline bool UseAvx2() { return AtLeast(CpuLevel::kAvx2); }
inline bool UseSse2() { return AtLeast(CpuLevel::kSse2); }

// ---------------------------------------------------------------------------
// Counting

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

// The number of bytes equal to `c`, 64 or sixteen at a time: each lane counts its
// own matches in eight bits, and the lanes are summed before any can pass 255.
size_t CountByte(const unsigned char* p, size_t n, unsigned char c) {
  size_t count = 0;
  size_t i = 0;
#if defined(ZRV_X86_KERNELS)
  if (UseAvx2()) count += CountByteAvx2(p, n, c, &i);
  const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
  const __m128i zero = _mm_setzero_si128();
  constexpr size_t kRoundsPerSum = 255;
  const bool sse2 = UseSse2();
  while (sse2 && i + 16 <= n) {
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
#endif
  for (; i < n; ++i) count += p[i] == c ? 1 : 0;
  return count;
}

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

// Non-overlapping matches of `find` (k >= 2 bytes) in `s`. A position is a
// candidate only when its first, middle and last bytes match those of `find`;
// 64 or sixteen positions are screened at once, and each candidate is then
// compared in full. Three bytes rather than the two ends, because in text the ends alone pass
// about one position in a hundred, and each false candidate costs a mispredicted
// branch. The count is that of testing every position in turn and
// resuming after each match: candidates that a match covers are dropped.
size_t CountBytes(const unsigned char* s, size_t n, const unsigned char* find, size_t k) {
  size_t count = 0;
  size_t p = 0;  // the first position not yet decided
#if defined(ZRV_X86_KERNELS)
  if (UseAvx2()) count += CountBytesAvx2(s, n, find, k, &p);
  const size_t middle = k / 2;
  const __m128i first = _mm_set1_epi8(static_cast<char>(find[0]));
  const __m128i centre = _mm_set1_epi8(static_cast<char>(find[middle]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(find[k - 1]));
  // Every load of a block stays inside `s`: the last one ends at p + k + 14.
  const bool sse2 = UseSse2();
  while (sse2 && k + 15 <= n && p <= n - k - 15) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i body = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + middle));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + k - 1));
    const __m128i hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(body, centre)),
                                       _mm_cmpeq_epi8(tail, last));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
    p = ResolveCandidates(s, find, k, p, mask, 16, &count);
  }
#endif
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

template <AsciiRule Rule>
bool AllBytesPass(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(ZRV_X86_KERNELS)
  if (UseAvx2() && !PassesAvx2<Rule>(p, n, &i)) return false;
  if (UseSse2() && !PassesSse2<Rule>(p, n, &i)) return false;
#endif
  for (; i < n; ++i) {
    if (!Passes(Rule, p[i])) return false;
  }
  return true;
}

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

void ReplaceNonPrintable(const unsigned char* in, size_t n, unsigned char replacement, unsigned char* out) {
  size_t i = 0;
#if defined(ZRV_X86_KERNELS)
  if (UseAvx2()) ReplaceAvx2(in, n, replacement, out, &i);
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i fill = _mm_set1_epi8(static_cast<char>(replacement));
  const bool sse2 = UseSse2();
  for (; sse2 && i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i keep = _mm_cmpgt_epi8(v, below);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, fill)));
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = in[i];
    out[i] = c >= 0x20 && c < 0x80 ? c : replacement;
  }
}

// ---------------------------------------------------------------------------
// Concatenation

// Concatenations of zrv::kStreamingResultBytes or more are copied with streaming
// stores (common/streaming.h), which skip reading each destination line into the
// cache: about a third of the memory traffic of our copy. Shorter ones go through
// the cache, where the host's copy finds them (six pieces making 6 MiB: about
// 14 GB/s that way against 8 streamed; 12 MiB: 10 against 7.7).

// The bytes before `p` reaches the next multiple of 32, at most `n`.
inline size_t BytesToAlign32(const unsigned char* p, size_t n) {
  const size_t head = (32 - (reinterpret_cast<uintptr_t>(p) & 31)) & 31;
  return head < n ? head : n;
}

#if defined(ZRV_X86_KERNELS)
// memcpy with streaming stores; the stores are fenced before it returns.
ZRV_TARGET_AVX2 void StreamCopyAvx2(unsigned char* out, const unsigned char* in, size_t n) {
  size_t i = BytesToAlign32(out, n);
  std::memcpy(out, in, i);
  for (; i + 128 <= n; i += 128) {
    const auto* v = reinterpret_cast<const __m256i*>(in + i);
    auto* o = reinterpret_cast<__m256i*>(out + i);
    const __m256i a = _mm256_loadu_si256(v);
    const __m256i b = _mm256_loadu_si256(v + 1);
    const __m256i c = _mm256_loadu_si256(v + 2);
    const __m256i d = _mm256_loadu_si256(v + 3);
    _mm256_stream_si256(o, a);
    _mm256_stream_si256(o + 1, b);
    _mm256_stream_si256(o + 2, c);
    _mm256_stream_si256(o + 3, d);
  }
  _mm_sfence();
  std::memcpy(out + i, in + i, n - i);
}
#endif

// Copies `n` bytes, streaming them when the whole result they belong to is long.
void CopyBytes(unsigned char* out, const unsigned char* in, size_t n, bool streaming) {
#if defined(ZRV_X86_KERNELS)
  if (streaming && UseAvx2()) {
    StreamCopyAvx2(out, in, n);
    return;
  }
#else
  (void)streaming;
#endif
  zrv::CopyBytes(out, in, n);
}

REALstringStruct* Concatenate(REALstringStruct* const* parts, size_t count) {
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) total += ReadStoredBytes(parts[i]).length;
  if (total == 0) return nullptr;
  if (!ConcatenationFits(total)) return nullptr;
  ResultBuffer buffer(static_cast<size_t>(total), kConcatSlack);
  if (buffer.get() == nullptr) return nullptr;
  unsigned char* out = buffer.get();
  const bool streaming = static_cast<size_t>(total) >= zrv::kStreamingResultBytes;
  for (size_t i = 0; i < count; ++i) {
    const Bytes part = ReadBytes(parts[i]);
    if (part.length == 0) continue;
    CopyBytes(out, part.data, part.length, streaming);
    out += part.length;
  }
  return REALBuildUnicodeString(buffer.get(), static_cast<int32_t>(total), EncodingNone);
}

// ---------------------------------------------------------------------------
// Comparison

// -1, 0 or 1 for two byte strings, each taken as followed by a zero byte. When the
// shorter string is a prefix of the longer, its appended zero meets the longer
// string's next byte: a non-zero byte there makes the shorter one less. A zero byte
// there would send the comparison past the shorter string's end, where nothing is
// defined; the shorter string is then less as well, so a string always sorts before
// every longer string it begins, and a string that differs only by trailing zero
// bytes is never reported equal.
int32_t CompareBytes(const unsigned char* a, size_t la, const unsigned char* b, size_t lb) {
  const size_t common = la < lb ? la : lb;
  if (common > 0) {
    const int order = std::memcmp(a, b, common);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

}  // namespace

int32_t CountOccurancesZRV(REALstringStruct* s, REALstringStruct* find) {
  const Bytes needle = ReadBytes(find);
  if (needle.length == 0) return 0;
  const Bytes text = ReadBytes(s);
  if (text.length < needle.length) return 0;
  // At most one match per byte of `s`, whose length fits in 32 bits.
  const size_t count = needle.length == 1 ? CountByte(text.data, text.length, needle.data[0])
                                          : CountBytes(text.data, text.length, needle.data, needle.length);
  return static_cast<int32_t>(count);
}

REALstringStruct* ReplaceNonPrintableCharactersZRV(REALstringStruct* s, int32_t replacevalue) {
  const Bytes in = ReadBytes(s);
  if (in.length == 0) return nullptr;
  ResultBuffer out(in.length);
  if (out.get() == nullptr) return nullptr;
  ReplaceNonPrintable(in.data, in.length, static_cast<unsigned char>(replacevalue & 0xFF), out.get());
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(in.length), EncodingASCII);
}

int32_t StrCompBytesZRV(REALstringStruct* a, REALstringStruct* b) {
  const Bytes x = ReadBytes(a);
  const Bytes y = ReadBytes(b);
  return CompareBytes(x.data, x.length, y.data, y.length);
}

int32_t StrCompCharsZRV(REALstringStruct* a, REALstringStruct* b) {
  if (REALGetStringEncoding(a) == REALGetStringEncoding(b)) return StrCompBytesZRV(a, b);
  rbText x(a);
  rbText y(b);
  const int32_t lx = x.LengthUTF8();
  const int32_t ly = y.LengthUTF8();
  return CompareBytes(reinterpret_cast<const unsigned char*>(x.GetUTF8()), static_cast<size_t>(lx),
                      reinterpret_cast<const unsigned char*>(y.GetUTF8()), static_cast<size_t>(ly));
}

REALstringStruct* RandomBytesStringZRV(int32_t Length, uint8_t ASCII) {
  if (Length <= 0) return nullptr;
  const auto length = static_cast<size_t>(Length);
  UninitializedBuffer<unsigned char> out(length);
  if (!out) return nullptr;
  unsigned char* o = out.get();
  const bool printable = ASCII != 0;
  for (size_t i = 0; i < length; ++i) {
    const int r = std::rand();
    o[i] = printable ? static_cast<unsigned char>(32 + r % 96) : static_cast<unsigned char>(r & 0xFF);
  }
  return REALBuildUnicodeString(o, Length, printable ? EncodingASCII : EncodingNone);
}

bool IsASCIIString1(REALstringStruct* s) { return IsASCIIString2(s, 0); }

bool IsASCIIString2(REALstringStruct* s, int32_t mode) {
  const Bytes in = ReadBytes(s);
  if (in.length == 0) return false;
  switch (mode) {
    case 0:
      return AllBytesPass<AsciiRule::kBelow80>(in.data, in.length);
    case 1:
      return AllBytesPass<AsciiRule::kPrintable>(in.data, in.length);
    case 2:
      return AllBytesPass<AsciiRule::kNoControl>(in.data, in.length);
    default:
      return false;
  }
}

REALstringStruct* ConcatBinaryStringsZRV(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                         REALstringStruct* d, REALstringStruct* e, REALstringStruct* f) {
  REALstringStruct* const parts[] = {a, b, c, d, e, f};
  return Concatenate(parts, 6);
}

REALstringStruct* ConcatBinaryStringsZRV6(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                          REALstringStruct* d, REALstringStruct* e, REALstringStruct* f) {
  return ConcatBinaryStringsZRV(a, b, c, d, e, f);
}

REALstringStruct* ConcatBinaryStringsZRV5(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                          REALstringStruct* d, REALstringStruct* e) {
  return ConcatBinaryStringsZRV(a, b, c, d, e, nullptr);
}

REALstringStruct* ConcatBinaryStringsZRV4(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c,
                                          REALstringStruct* d) {
  REALstringStruct* const parts[] = {a, b, c, d};
  return Concatenate(parts, 4);
}

REALstringStruct* ConcatBinaryStringsZRV3(REALstringStruct* a, REALstringStruct* b, REALstringStruct* c) {
  REALstringStruct* const parts[] = {a, b, c};
  return Concatenate(parts, 3);
}

REALstringStruct* ConcatBinaryStringsZRV2(REALstringStruct* a, REALstringStruct* b) {
  REALstringStruct* const parts[] = {a, b};
  return Concatenate(parts, 2);
}
