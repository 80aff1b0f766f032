#include "textformat/html_tags.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hoststring/builders.h"
#include "hoststring/text_views.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

// The first "<" or ">" at or after `i`, or `n`.
size_t FindBracket(const unsigned char* bytes, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i two = _mm_set1_epi8(2);
  const __m128i gt = _mm_set1_epi8('>');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, two), gt)));
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  for (; i < n; ++i) {
    if ((bytes[i] | 2) == '>') return i;
  }
  return n;
}

// Writes the replacement once for each of `count` bytes inside a tag. The copies go
// to the builder in batches of one staging buffer, not one call per byte.
class ReplacementWriter {
 public:
  ReplacementWriter(const char* text, size_t length) : text_(text), length_(length) {}

  void Write(AsciiStringHandle& builder, size_t count) {
    if (length_ > kStageBytes / 2) {
      for (; count > 0 && builder.block != nullptr; --count) {
        AddBinary(builder, text_, static_cast<int>(length_));
      }
      return;
    }
    if (copies_ == 0) {
      copies_ = kStageBytes / length_;
      for (size_t k = 0; k < copies_; ++k) std::memcpy(stage_ + k * length_, text_, length_);
    }
    while (count > 0 && builder.block != nullptr) {
      const size_t batch = count < copies_ ? count : copies_;
      AddBinary(builder, stage_, static_cast<int>(batch * length_));
      count -= batch;
    }
  }

 private:
  static constexpr size_t kStageBytes = 4096;
  const char* text_;
  size_t length_;
  size_t copies_ = 0;  // copies in the staging buffer; 0 until first needed
  char stage_[kStageBytes];
};

}  // namespace

REALstringStruct* RemoveHTMLTags(REALstringStruct* text) { return RemoveHTMLTagsWith(text, nullptr); }

REALstringStruct* RemoveHTMLTagsWith(REALstringStruct* text, REALstringStruct* replacement) {
  if (text == nullptr) return nullptr;
  rbText source(text);
  rbText with(replacement);
  // The view's UTF-8 form ends with a zero byte, so the replacement ends at its
  // first NUL; a view of nil, or of a text the host cannot give, reads as empty.
  const char* replacementText = with.GetUTF8();
  const size_t replacementLength = std::strlen(replacementText);
  ReplacementWriter writer(replacementText, replacementLength);

  const int32_t length = source.LengthUTF8();
  const auto* bytes = reinterpret_cast<const unsigned char*>(source.GetUTF8());
  AsciiStringHandle builder{};
  // The text plus 10 holds any result without a replacement, so plain removal never
  // grows the builder.
  if (length > INT32_MAX - 10 || !InitUTF8(builder, length + 10)) return nullptr;

  const auto n = static_cast<size_t>(length);
  int32_t depth = 0;
  size_t i = 0;
  while (i < n && builder.block != nullptr) {
    const size_t bracket = FindBracket(bytes, i, n);
    if (depth == 0) {
      AddBinary(builder, bytes + i, static_cast<int>(bracket - i));
    } else if (replacementLength > 0) {
      // A negative counter counts as inside a tag too.
      writer.Write(builder, bracket - i);
    }
    if (bracket == n) break;
    depth += bytes[bracket] == '<' ? 1 : -1;
    i = bracket + 1;
  }
  return Finish(builder);
}
