#include "textformat/html_tags.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/cpu_level.h"
#include "hoststring/builders.h"
#include "hoststring/text_views.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif

namespace {

// "<" and ">" are the only bytes that b | 2 turns into ">", so one comparison finds
// either bracket.
constexpr bool OnlyBracketsOrTwoToGreater() {
  for (int b = 0; b < 256; ++b) {
    if (((b | 2) == '>') != (b == '<' || b == '>')) return false;
  }
  return true;
}
static_assert(OnlyBracketsOrTwoToGreater());

// The two scans come as a portable form, an SSE2 form and an AVX2 form, chosen at
// run time by the CPU level; all give the same result.

// The first "<" or ">" at or after `i`, or `n`.
size_t FindBracketScalar(const unsigned char* bytes, size_t i, size_t n) {
  for (; i < n; ++i) {
    if ((bytes[i] | 2) == '>') return i;
  }
  return n;
}

// Copies bytes from `in` to `out` up to the first bracket, at most `count` of them,
// from `k` on, and returns how many it copied. `out` needs room for `count` bytes:
// the vector forms store whole blocks, so bytes of `out` past the stretch may change.
size_t CopyUpToBracketScalar(const unsigned char* in, size_t k, size_t count, char* out) {
  for (; k < count; ++k) {
    if ((in[k] | 2) == '>') return k;
    out[k] = static_cast<char>(in[k]);
  }
  return count;
}

#if defined(__SSE2__)

size_t FindBracketSse2(const unsigned char* bytes, size_t i, size_t n) {
  const __m128i two = _mm_set1_epi8(2);
  const __m128i gt = _mm_set1_epi8('>');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, two), gt)));
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
  return FindBracketScalar(bytes, i, n);
}

size_t CopyUpToBracketSse2(const unsigned char* in, size_t count, char* out) {
  size_t k = 0;
  const __m128i two = _mm_set1_epi8(2);
  const __m128i gt = _mm_set1_epi8('>');
  for (; k + 16 <= count; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, two), gt)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyUpToBracketScalar(in, k, count, out);
}

#endif  // __SSE2__

#if defined(ZRV_X86_KERNELS)

ZRV_TARGET_AVX2 size_t FindBracketAvx2(const unsigned char* bytes, size_t i, size_t n) {
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i gt = _mm256_set1_epi8('>');
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, two), gt)));
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
  return FindBracketScalar(bytes, i, n);
}

ZRV_TARGET_AVX2 size_t CopyUpToBracketAvx2(const unsigned char* in, size_t count, char* out) {
  size_t k = 0;
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i gt = _mm256_set1_epi8('>');
  for (; k + 32 <= count; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), v);
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, two), gt)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyUpToBracketScalar(in, k, count, out);
}

#endif  // ZRV_X86_KERNELS

struct BracketScans {
  size_t (*find)(const unsigned char* bytes, size_t i, size_t n);
  size_t (*copy)(const unsigned char* in, size_t count, char* out);
};

// The widest scans the process's CPU level allows.
BracketScans ActiveBracketScans() {
#if defined(ZRV_X86_KERNELS)
  if (zrv::AtLeast(zrv::CpuLevel::kAvx2)) return {FindBracketAvx2, CopyUpToBracketAvx2};
#endif
#if defined(__SSE2__)
  if (zrv::AtLeast(zrv::CpuLevel::kSse2)) return {FindBracketSse2, CopyUpToBracketSse2};
#endif
  return {FindBracketScalar,
          [](const unsigned char* in, size_t count, char* out) { return CopyUpToBracketScalar(in, 0, count, out); }};
}

// Collects output bytes in a buffer on the stack and hands them to the builder in
// batches: text between tags comes in short stretches, and a builder call for each
// would cost more than copying it.
class ByteSink {
 public:
  // The most bytes one `Room` may ask for.
  static constexpr size_t kMaxRoom = 2048;

  explicit ByteSink(AsciiStringHandle& builder) : builder_(builder) {}
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // False once the builder has been dropped: nothing written after that counts.
  bool ok() const { return builder_.block != nullptr; }

  char* Room(size_t count) {
    if (used_ + count > kStageBytes) Flush();
    return stage_ + used_;
  }
  void Commit(size_t count) { used_ += count; }

  // `count` is at most INT32_MAX.
  void Append(const char* bytes, size_t count) {
    if (count <= kMaxRoom) {
      std::memcpy(Room(count), bytes, count);
      used_ += count;
      return;
    }
    Flush();
    AddBinary(builder_, bytes, static_cast<int>(count));
  }

  void Flush() {
    AddBinary(builder_, stage_, static_cast<int>(used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kStageBytes = 16384;
  AsciiStringHandle& builder_;
  size_t used_ = 0;
  char stage_[kStageBytes];
};

// Text between tags is copied in slices of at most this many bytes.
constexpr size_t kSlice = ByteSink::kMaxRoom;

// Writes the replacement once for each of `count` bytes inside a tag, from a
// pattern of as many copies as fit in one batch. The pattern grows only as far as
// the tags met so far need, each growth doubling it with one copy of what it holds:
// a short text's few small tags cost a few copies of a few bytes, not the filling
// of the whole pattern one replacement at a time.
class ReplacementWriter {
 public:
  ReplacementWriter(const char* text, size_t length) : text_(text), length_(length) {}

  void Write(ByteSink& sink, size_t count) {
    if (length_ > kPatternBytes / 2) {
      for (; count > 0 && sink.ok(); --count) sink.Append(text_, length_);
      return;
    }
    Grow(count);
    while (count > 0 && sink.ok()) {
      const size_t batch = count < copies_ ? count : copies_;
      sink.Append(pattern_, batch * length_);
      count -= batch;
    }
  }

 private:
  static constexpr size_t kPatternBytes = 4096;

  // Makes the pattern hold `wanted` copies, or as many as fit.
  void Grow(size_t wanted) {
    const size_t most = kPatternBytes / length_;
    if (wanted > most) wanted = most;
    if (copies_ == 0) {
      std::memcpy(pattern_, text_, length_);
      copies_ = 1;
    }
    while (copies_ < wanted) {
      const size_t more = copies_ < most - copies_ ? copies_ : most - copies_;
      std::memcpy(pattern_ + copies_ * length_, pattern_, more * length_);
      copies_ += more;
    }
  }

  const char* text_;
  size_t length_;
  size_t copies_ = 0;  // copies in the pattern; 0 until first needed
  char pattern_[kPatternBytes];
};

}  // namespace

REALstringStruct* RemoveHTMLTags(REALstringStruct* text) { return RemoveHTMLTagsWith(text, nullptr); }

REALstringStruct* RemoveHTMLTagsWith(REALstringStruct* text, REALstringStruct* replacement) {
  if (text == nullptr) return nullptr;
  // Both views go before the result is built, so the text's form and the result
  // are not held together with the builder's block.
  std::optional<rbText> source(std::in_place, text);
  std::optional<rbText> with(std::in_place, replacement);
  // The view's UTF-8 form ends with a zero byte, so the replacement ends at its
  // first NUL; a view of nil, or of a text the host cannot give, reads as empty.
  const char* replacementText = with->GetUTF8();
  const size_t replacementLength = std::strlen(replacementText);
  ReplacementWriter writer(replacementText, replacementLength);

  const int32_t length = source->LengthUTF8();
  const auto* bytes = reinterpret_cast<const unsigned char*>(source->GetUTF8());
  AsciiStringHandle builder{};
  // The text plus 10 holds any result without a replacement, so plain removal never
  // grows the builder.
  if (length > INT32_MAX - 10 || !InitUTF8(builder, length + 10)) return nullptr;

  const auto n = static_cast<size_t>(length);
  int32_t depth = 0;
  size_t i = 0;
  const BracketScans scans = ActiveBracketScans();
  {
    ByteSink sink(builder);
    while (i < n && sink.ok()) {
      if (depth == 0) {
        const size_t slice = n - i < kSlice ? n - i : kSlice;
        const size_t copied = scans.copy(bytes + i, slice, sink.Room(slice));
        sink.Commit(copied);
        i += copied;
        if (copied == slice) continue;
      } else {
        // A negative counter counts as inside a tag too.
        const size_t bracket = scans.find(bytes, i, n);
        if (replacementLength > 0) writer.Write(sink, bracket - i);
        i = bracket;
        if (i == n) break;
      }
      depth += bytes[i] == '<' ? 1 : -1;
      ++i;
    }
    sink.Flush();
  }
  source.reset();
  with.reset();
  return Finish(builder);
}
