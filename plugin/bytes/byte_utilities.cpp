#include "bytes/byte_utilities.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// ---------------------------------------------------------------------------
// Counting

// The number of bytes equal to `c`, sixteen at a time: each lane counts its own
// matches in eight bits, and the lanes are summed before any can pass 255.
size_t CountByte(const unsigned char* p, size_t n, unsigned char c) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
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

// Non-overlapping matches of `find` (k >= 2 bytes) in `s`. A position is a
// candidate only when its first byte and the byte k - 1 after it match the ends of
// `find`; sixteen positions are screened at once, and each candidate is then
// compared in full. The count is that of testing every position in turn and
// resuming after each match: candidates that a match covers are dropped.
size_t CountBytes(const unsigned char* s, size_t n, const unsigned char* find, size_t k) {
  size_t count = 0;
  size_t p = 0;  // the first position not yet decided
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(find[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(find[k - 1]));
  // Both loads of a block stay inside `s`: the later one ends at p + k + 14.
  while (k + 15 <= n && p <= n - k - 15) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + k - 1));
    auto mask = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
    size_t next = p + 16;
    while (mask != 0) {
      const auto bit = static_cast<size_t>(__builtin_ctz(mask));
      const size_t q = p + bit;
      if (SameBytes(s + q, find, k)) {
        ++count;
        const size_t resume = q + k;
        if (resume >= p + 16) {
          next = resume;
          break;
        }
        mask &= ~((1u << (resume - p)) - 1);
      } else {
        mask &= mask - 1;
      }
    }
    p = next;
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

// Whether every byte of `p` lies in [Low, High]. Bytes are taken sixteen at a time
// and the running minimum and maximum are checked once per block of 64, so the
// test stops within a block of the first byte that fails.
template <unsigned char Low, unsigned char High>
bool AllBytesWithin(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(Low));
  const __m128i high = _mm_set1_epi8(static_cast<char>(High));
  const __m128i all = _mm_set1_epi8(-1);
  for (; i + 64 <= n; i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    const __m128i a = _mm_loadu_si128(v);
    const __m128i b = _mm_loadu_si128(v + 1);
    const __m128i c = _mm_loadu_si128(v + 2);
    const __m128i d = _mm_loadu_si128(v + 3);
    __m128i ok = all;
    // The compiler drops the half of the test that a bound at 0 or 255 makes void.
    if constexpr (Low != 0) {
      const __m128i smallest = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
      ok = _mm_and_si128(ok, _mm_cmpeq_epi8(_mm_max_epu8(smallest, low), smallest));
    }
    if constexpr (High != 0xFF) {
      const __m128i largest = _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d));
      ok = _mm_and_si128(ok, _mm_cmpeq_epi8(_mm_min_epu8(largest, high), largest));
    }
    if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] < Low || p[i] > High) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Concatenation

// The working buffer of a concatenation. Every byte of the result is written
// before it is read, so only the slack past the result is cleared; clearing the
// whole buffer would touch every byte once more for nothing.
class ConcatBuffer {
 public:
  explicit ConcatBuffer(size_t length)
      : p_(static_cast<unsigned char*>(std::malloc(length + kConcatSlack))) {
    if (p_ != nullptr) std::memset(p_ + length, 0, kConcatSlack);
  }
  ConcatBuffer(const ConcatBuffer&) = delete;
  ConcatBuffer& operator=(const ConcatBuffer&) = delete;
  ~ConcatBuffer() { std::free(p_); }

  unsigned char* get() const { return p_; }

 private:
  unsigned char* p_;
};

REALstringStruct* Concatenate(REALstringStruct* const* parts, size_t count) {
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) total += ReadStoredBytes(parts[i]).length;
  if (total == 0) return nullptr;
  if (!ConcatenationFits(total)) return nullptr;
  ConcatBuffer buffer(static_cast<size_t>(total));
  if (buffer.get() == nullptr) return nullptr;
  unsigned char* out = buffer.get();
  for (size_t i = 0; i < count; ++i) {
    const Bytes part = ReadBytes(parts[i]);
    if (part.length == 0) continue;
    std::memcpy(out, part.data, part.length);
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
  ZeroedBuffer<unsigned char> out(in.length);
  if (!out) return nullptr;
  const auto replacement = static_cast<unsigned char>(replacevalue & 0xFF);
  unsigned char* o = out.get();
  // Written without a branch so that the compiler turns it into vector selects.
  for (size_t i = 0; i < in.length; ++i) {
    const unsigned char c = in.data[i];
    o[i] = static_cast<unsigned char>(c - 0x20u) < 0x60u ? c : replacement;
  }
  return REALBuildUnicodeString(o, static_cast<int32_t>(in.length), EncodingASCII);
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
  ZeroedBuffer<unsigned char> out(length);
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
      return AllBytesWithin<0x00, 0x7F>(in.data, in.length);
    case 1:
      return AllBytesWithin<0x20, 0x7F>(in.data, in.length);
    case 2:
      return AllBytesWithin<0x20, 0xFF>(in.data, in.length);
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
