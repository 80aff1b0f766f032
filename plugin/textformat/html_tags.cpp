#include "textformat/html_tags.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "hoststring/builders.h"
#include "hoststring/text_views.h"
#include "textformat/html_tags_kernels.h"

namespace {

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
  const zrv::BracketKernels& scans = zrv::ChosenBracketKernels();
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
