#include "textformat/windows1252.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "hoststring/utf8_bytes.h"
#include "textformat/windows1252_kernels.h"

namespace {

constexpr int64_t kMaxStringBytes = INT32_MAX;

// Inputs up to this length decode in one call of the kernel into a buffer sized
// for their longest text; longer ones are measured first and decoded in pieces of
// kDecodePiece bytes into a buffer of the text's own length.
constexpr int64_t kOneCallLimit = (kMaxStringBytes - static_cast<int64_t>(zrv::kWindows1252Slack)) / 3;
constexpr size_t kDecodePiece = size_t{1} << 16;

// The longest reference the encoder writes: "&#1114111;".
constexpr size_t kLongestReference = 10;


// The encoder's output: working memory that grows, keeping what was written, when
// references make it longer than the text. A short one starts on the stack, as the
// working buffers do (the fault hook is asked all the same).
class GrowingOutput {
 public:
  explicit GrowingOutput(size_t capacity) : memory_(Take(capacity)), capacity_(capacity) {}
  ~GrowingOutput() { Release(); }
  GrowingOutput(const GrowingOutput&) = delete;
  GrowingOutput& operator=(const GrowingOutput&) = delete;

  unsigned char* data() const { return static_cast<unsigned char*>(memory_.data); }
  explicit operator bool() const { return memory_.data != nullptr; }

  // Makes room for `needed` bytes in all, growing by half at least; false, with
  // everything released, when the memory cannot be had.
  bool Reserve(size_t needed, size_t written) {
    if (needed <= capacity_) return true;
    const size_t grown = capacity_ + capacity_ / 2;
    const size_t capacity = needed > grown ? needed : grown;
    const WorkingMemory larger = AllocateWorkingMemory(capacity, false);
    if (larger.data == nullptr) {
      Release();
      memory_ = {nullptr, 0};
      return false;
    }
    std::memcpy(larger.data, memory_.data, written);
    Release();
    memory_ = larger;
    capacity_ = capacity;
    return true;
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t kInlineBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr size_t kInlineBytes = 0;
#else
  static constexpr size_t kInlineBytes = 512;
#endif
#else
  static constexpr size_t kInlineBytes = 512;
#endif

  WorkingMemory Take(size_t capacity) {
    if (capacity > kInlineBytes) return AllocateWorkingMemory(capacity, false);
    if (BufferFaulted(capacity)) return {nullptr, 0};
    return {inline_, 0};
  }
  void Release() {
    if (memory_.data != static_cast<void*>(inline_)) ReleaseWorkingMemory(memory_);
  }

  unsigned char inline_[kInlineBytes > 0 ? kInlineBytes : 1];
  WorkingMemory memory_;
  size_t capacity_;
};

// Writes "&#N;" for `code` at `out` and returns its length.
size_t WriteReference(uint32_t code, unsigned char* out) {
  char digits[8];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code != 0);
  size_t o = 0;
  out[o++] = '&';
  out[o++] = '#';
  while (count > 0) out[o++] = static_cast<unsigned char>(digits[--count]);
  out[o++] = ';';
  return o;
}

}  // namespace

namespace zrv {

int64_t Windows1252Utf8Length(const unsigned char* in, int64_t length) {
  int64_t total = 0;
  for (int64_t i = 0; i < length; ++i) {
    const unsigned char b = in[i];
    if (b < 0x80) {
      total += 1;
    } else if (b < 0xA0) {
      const uint32_t code = kWindows1252C1[b - 0x80];
      total += code < 0x800 ? 2 : 3;
    } else {
      total += 2;
    }
  }
  return total;
}

}  // namespace zrv

REALstringStruct* DecodingToWindows1252(REALstringStruct* s) {
  const StoredBytes in = ReadStoredBytes(s);
  if (in.length <= 0) return nullptr;
  const zrv::Windows1252Kernels& kernels = zrv::ChosenWindows1252Kernels();
  const auto length = static_cast<size_t>(in.length);
  if (in.length <= kOneCallLimit) {
    // Bound first: every byte gives at most three.
    UninitializedBuffer<unsigned char> out(3 * length + zrv::kWindows1252Slack);
    if (!out) return nullptr;
    const size_t written = kernels.decode(in.data, length, out.get());
    if (static_cast<int64_t>(written) > kMaxStringBytes) return nullptr;
    return REALBuildUnicodeString(out.get(), static_cast<int32_t>(written), EncodingUTF8);
  }
  const int64_t text_length = zrv::Windows1252Utf8Length(in.data, in.length);
  if (text_length > kMaxStringBytes) return nullptr;
  UninitializedBuffer<unsigned char> out(static_cast<size_t>(text_length) + 3 * kDecodePiece +
                                         zrv::kWindows1252Slack);
  if (!out) return nullptr;
  size_t written = 0;
  for (size_t at = 0; at < length; at += kDecodePiece) {
    const size_t piece = length - at < kDecodePiece ? length - at : kDecodePiece;
    written += kernels.decode(in.data + at, piece, out.get() + written);
  }
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(written), EncodingUTF8);
}

REALstringStruct* EncodingToWindows1252(REALstringStruct* s, int32_t unmappable) {
  if (unmappable < zrv::kWindows1252Drop || unmappable > zrv::kWindows1252Reference) return nullptr;
  const zrv::Utf8Bytes in(s, zrv::Utf8Bytes::RawBytes::kConverted);
  const size_t length = in.length();
  if (length == 0) return nullptr;
  const unsigned char* text = in.data();
  const zrv::Windows1252Kernels& kernels = zrv::ChosenWindows1252Kernels();
  // One byte or none per character, "?" included: only references can make the
  // output outgrow the text.
  GrowingOutput out(length + zrv::kWindows1252Slack);
  if (!out) return nullptr;
  size_t written = 0;
  size_t at = 0;
  while (true) {
    // The kernel writes at most one byte per byte it reads.
    if (!out.Reserve(written + (length - at) + zrv::kWindows1252Slack, written)) return nullptr;
    size_t consumed = 0;
    written += kernels.encode(text + at, length - at, unmappable, out.data() + written, &consumed);
    at += consumed;
    if (at == length) break;
    // In the reference mode: a character without a byte, or a sequence that is not
    // well-formed (U+FFFD).
    const zrv::Utf8Character c = zrv::ReadUtf8Character(text + at, length - at);
    at += c.length;
    if (!out.Reserve(written + kLongestReference + (length - at) + zrv::kWindows1252Slack, written)) {
      return nullptr;
    }
    written += WriteReference(c.code, out.data() + written);
    if (static_cast<int64_t>(written) > kMaxStringBytes) return nullptr;
  }
  if (static_cast<int64_t>(written) > kMaxStringBytes) return nullptr;
  return REALBuildUnicodeString(out.data(), static_cast<int32_t>(written), EncodingNone);
}
