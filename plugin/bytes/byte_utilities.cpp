#include "bytes/byte_utilities.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bytes/byte_utilities_kernels.h"
#include "common/copy_bytes.h"
#include "common/streaming.h"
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

// The loops over the bytes are the family's kernels (bytes/byte_utilities_kernels.h).
const zrv::ByteUtilityKernels& Kernels() { return zrv::ChosenByteUtilityKernels(); }

// ---------------------------------------------------------------------------
// Concatenation

// Concatenations of zrv::kStreamingResultBytes or more are copied with streaming
// stores (common/streaming.h), which skip reading each destination line into the
// cache: about a third of the memory traffic of our copy. Shorter ones go through
// the cache, where the host's copy finds them (six pieces making 6 MiB: about
// 14 GB/s that way against 8 streamed; 12 MiB: 10 against 7.7).

// Copies `n` bytes, streaming them when the whole result they belong to is long.
void CopyBytes(unsigned char* out, const unsigned char* in, size_t n, bool streaming) {
  if (streaming) {
    Kernels().copy_streaming(out, in, n);
    return;
  }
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
  const size_t count = needle.length == 1
                           ? Kernels().count_byte(text.data, text.length, needle.data[0])
                           : Kernels().count_bytes(text.data, text.length, needle.data, needle.length);
  return static_cast<int32_t>(count);
}

REALstringStruct* ReplaceNonPrintableCharactersZRV(REALstringStruct* s, int32_t replacevalue) {
  const Bytes in = ReadBytes(s);
  if (in.length == 0) return nullptr;
  ResultBuffer out(in.length);
  if (out.get() == nullptr) return nullptr;
  Kernels().replace_non_printable(in.data, in.length, static_cast<unsigned char>(replacevalue & 0xFF), out.get());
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
      return Kernels().all_below_80(in.data, in.length);
    case 1:
      return Kernels().all_printable(in.data, in.length);
    case 2:
      return Kernels().all_no_control(in.data, in.length);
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

