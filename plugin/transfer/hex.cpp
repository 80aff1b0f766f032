#include "transfer/hex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/streaming.h"
#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "transfer/hex_kernels.h"

namespace {

using zrv::ReadHexPairsLeniently;
using zrv::WriteHexDigits;
using zrv::WriteHexDigitsStreaming;

constexpr int64_t kMaxStringBytes = INT32_MAX;

// The filler of a dump whose caller gave none.
constexpr unsigned char kDefaultFiller[] = {'0'};

// The dump copies many short pieces (groups of two digits, a one-byte spacer). A
// call to memcpy per piece costs more than the bytes it moves, so pieces of at most
// kShortCopy bytes are copied as one fixed-size block into a destination that has
// kShortCopy bytes of slack, and the write position then advances by the piece's
// real length. The source of such a copy is always a buffer of our own with the
// same slack, never the caller's string, so nothing past an input is read.
constexpr size_t kShortCopy = 16;

// One text piece of a dump (line start, line end, spacer), with a padded private
// copy when it is short enough for the fixed-size copy.
struct DumpPiece {
  const unsigned char* data = nullptr;
  size_t length = 0;
  unsigned char padded[kShortCopy] = {};

  explicit DumpPiece(StoredBytes bytes)
      : data(bytes.data), length(static_cast<size_t>(bytes.length)) {
    if (length <= kShortCopy && length > 0) std::memcpy(padded, data, length);
  }
  bool HoldsZero() const { return length > 0 && std::memchr(data, 0, length) != nullptr; }

  // Writes the piece at `out` and returns the position after it. `out` must have
  // kShortCopy bytes of room past the piece.
  char* AppendTo(char* out) const {
    if (length <= kShortCopy) {
      std::memcpy(out, padded, kShortCopy);
    } else {
      std::memcpy(out, data, length);
    }
    return out + length;
  }
};

}  // namespace

namespace zrv {

bool HexDumpSizesFor(int32_t inputLength, int32_t hexlen, int32_t linelen, int32_t fillLength,
                     int32_t startLength, int32_t endLength, int32_t spacerLength, HexDumpSizes* sizes) {
  if (hexlen <= 0 || linelen <= 0 || fillLength <= 0) return false;
  // All sizes in 64 bits: hexlen * linelen alone can pass the 32-bit range.
  const int64_t digit_count = 2 * static_cast<int64_t>(inputLength);
  const int64_t line_digits = static_cast<int64_t>(hexlen) * linelen;
  // The digits followed by the filler repeated once per digit position of a line
  // must stay inside the string range; the division keeps the product from wrapping.
  if (line_digits > (kMaxStringBytes - digit_count) / fillLength) return false;
  if (digit_count <= 0) return false;

  const int64_t line_count = (digit_count + line_digits - 1) / line_digits;
  const int64_t line_bytes = int64_t{startLength} + line_digits +
                             int64_t{linelen - 1} * spacerLength + int64_t{endLength};
  // The text must fit in a string; its terminating zero byte lives only in the buffer.
  if (line_bytes > kMaxStringBytes / line_count) return false;
  // The part of the filler tail that the last line reads; the rest of the tail is
  // never looked at, so it is not materialised.
  *sizes = {line_count, line_count * line_digits, line_count * line_bytes};
  return true;
}

}  // namespace zrv

REALstringStruct* EncodingToHex(REALstringStruct* s) {
  const StoredBytes in = ReadStoredBytes(s);
  if (in.length <= 0) return nullptr;
  const int64_t text_length = zrv::HexTextLength(in.length);
  if (text_length < 0) return nullptr;
  UninitializedBuffer<char> out(static_cast<size_t>(text_length));
  if (!out) return nullptr;
  // A text longer than the cache keeps until the host copies it goes to memory
  // without the reads that plain stores make of each line first (common/streaming.h).
  if (static_cast<size_t>(text_length) >= zrv::kStreamingResultBytes) {
    WriteHexDigitsStreaming(in.data, static_cast<size_t>(in.length), out.get());
  } else {
    WriteHexDigits(in.data, static_cast<size_t>(in.length), out.get());
  }
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(text_length), EncodingASCII);
}

REALstringStruct* DecodingToHex(REALstringStruct* s) {
  const StoredBytes in = ReadStoredBytes(s);
  if (in.length < 2) return nullptr;
  const int32_t count = in.length / 2;
  UninitializedBuffer<unsigned char> out(static_cast<size_t>(count));
  if (!out) return nullptr;
  unsigned char* bytes = out.get();
  ReadHexPairsLeniently(in.data, static_cast<size_t>(count), bytes);
  return REALBuildUnicodeString(bytes, count, EncodingNone);
}

namespace {

// The three text pieces of a dump line.
struct DumpPieces {
  DumpPiece start;
  DumpPiece end;
  DumpPiece space;
};

// The shape of a dump: `group` digits per group, `groups` groups per line.
struct DumpShape {
  size_t group;
  int32_t groups;
  int64_t line_count;
  int64_t line_bytes;   // the text of one line
  int64_t line_digits;  // the digits (and filler) of one line
};

// The line kernel's layout of one line of `shape`, whose digits are those of
// shape.line_digits / 2 input bytes.
zrv::DumpLineLayout LineLayout(const DumpShape& shape, const DumpPieces& pieces) {
  zrv::DumpLineLayout layout;
  layout.bytes = static_cast<size_t>(shape.line_digits / 2);
  layout.length = static_cast<size_t>(shape.line_bytes);
  size_t p = 0;
  const auto put_text = [&](const DumpPiece& piece) {
    for (size_t k = 0; k < piece.length; ++k, ++p) {
      layout.digit[p] = zrv::DumpLineLayout::kNotADigit;
      layout.text[p] = piece.data[k];
    }
  };
  put_text(pieces.start);
  for (int32_t g = 0; g < shape.groups; ++g) {
    if (g > 0) put_text(pieces.space);
    for (size_t d = 0; d < shape.group; ++d) layout.digit[p++] = static_cast<uint8_t>(static_cast<size_t>(g) * shape.group + d);
  }
  put_text(pieces.end);
  return layout;
}

// Lines of whole input bytes in a short layout go through the line kernel, which
// makes their digits itself: writes those lines at `text` and returns how many.
// The text buffer's slack holds the kernel's stores past its last line.
size_t WriteKernelLines(const StoredBytes& in, const DumpShape& shape, const DumpPieces& pieces, char* text) {
  if (shape.line_digits % 2 != 0 || shape.line_digits > 32 ||
      shape.line_bytes > int64_t{zrv::DumpLineLayout::kLongestLine}) {
    return 0;
  }
  return zrv::WriteDumpLines(in.data, static_cast<size_t>(in.length), LineLayout(shape, pieces), text);
}

// Writes the digit stream of the input from byte `first` on at `digits`, then the
// filler repeated up to `stream_digits` characters in all.
void WriteDigitStream(const StoredBytes& in, int64_t first, const StoredBytes& fill, int64_t stream_digits,
                      char* digits) {
  const int64_t input_digits = 2 * (int64_t{in.length} - first);
  WriteHexDigits(in.data + first, static_cast<size_t>(in.length - first), digits);
  const auto fill_length = static_cast<size_t>(fill.length);
  for (int64_t i = input_digits, f = 0; i < stream_digits; ++i) {
    digits[i] = static_cast<char>(fill.data[f]);
    if (++f == static_cast<int64_t>(fill_length)) f = 0;
  }
}

// Writes lines `from`..line_count - 1 of the dump at `out`, their digits taken
// from `digits` on, and returns the position after them. `digits` and the pieces
// have kShortCopy bytes of slack, as has `out`.
char* WriteStreamLines(const DumpShape& shape, const DumpPieces& pieces, int64_t from, const char* digits,
                       char* out) {
  const size_t group = shape.group;
  for (int64_t line = from; line < shape.line_count; ++line) {
    out = pieces.start.AppendTo(out);
    for (int32_t g = 0; g < shape.groups; ++g) {
      if (g > 0) out = pieces.space.AppendTo(out);
      if (group <= kShortCopy) {
        std::memcpy(out, digits, kShortCopy);
      } else {
        std::memcpy(out, digits, group);
      }
      out += group;
      digits += group;
    }
    out = pieces.end.AppendTo(out);
  }
  return out;
}

// The length of the text up to its first zero byte. Digits are never zero, so
// only a piece, or the `tail` bytes of filler that the last line shows, can end
// the text early; the text is searched only when one of them holds a zero.
int64_t VisibleLength(const char* text, int64_t text_length, const DumpPieces& pieces, const StoredBytes& fill,
                      size_t tail) {
  const auto fill_length = static_cast<size_t>(fill.length);
  const bool filler_holds_zero =
      tail > 0 && std::memchr(fill.data, 0, tail < fill_length ? tail : fill_length) != nullptr;
  if (!pieces.start.HoldsZero() && !pieces.end.HoldsZero() && !pieces.space.HoldsZero() && !filler_holds_zero) {
    return text_length;
  }
  const void* zero = std::memchr(text, 0, static_cast<size_t>(text_length));
  return zero != nullptr ? static_cast<const char*>(zero) - text : text_length;
}

}  // namespace

REALstringStruct* Hexstring(REALstringStruct* input, int32_t hexlen, int32_t linelen,
                            REALstringStruct* linestart, REALstringStruct* lineend,
                            REALstringStruct* spacer, REALstringStruct* filler) {
  if (input == nullptr) return nullptr;
  const StoredBytes in = ReadStoredBytes(input);
  StoredBytes fill = ReadStoredBytes(filler);
  if (fill.length <= 0) fill = {kDefaultFiller, 1};
  const DumpPieces pieces{DumpPiece(ReadStoredBytes(linestart)), DumpPiece(ReadStoredBytes(lineend)),
                          DumpPiece(ReadStoredBytes(spacer))};
  zrv::HexDumpSizes sizes{};
  if (!zrv::HexDumpSizesFor(in.length, hexlen, linelen, fill.length, static_cast<int32_t>(pieces.start.length),
                            static_cast<int32_t>(pieces.end.length), static_cast<int32_t>(pieces.space.length),
                            &sizes)) {
    return nullptr;
  }
  const DumpShape shape{static_cast<size_t>(hexlen), linelen, sizes.lineCount, sizes.textLength / sizes.lineCount,
                        sizes.streamLength / sizes.lineCount};

  UninitializedBuffer<char> text(static_cast<size_t>(sizes.textLength) + 1 + kShortCopy);
  if (!text) return nullptr;
  const size_t kernel_lines = WriteKernelLines(in, shape, pieces, text.get());
  const auto kernel_bytes = static_cast<int64_t>(kernel_lines) * (shape.line_digits / 2);

  // The stream is written in full; only the slack that the fixed-size copies of
  // the last group read past it is cleared, so that no undefined byte is moved.
  const int64_t rest_digits = sizes.streamLength - 2 * kernel_bytes;
  UninitializedBuffer<char> stream(static_cast<size_t>(rest_digits) + kShortCopy);
  if (!stream) return nullptr;
  std::memset(stream.get() + rest_digits, 0, kShortCopy);
  WriteDigitStream(in, kernel_bytes, fill, rest_digits, stream.get());

  char* const lines = text.get() + static_cast<int64_t>(kernel_lines) * shape.line_bytes;
  *WriteStreamLines(shape, pieces, static_cast<int64_t>(kernel_lines), stream.get(), lines) = '\0';

  const auto tail = static_cast<size_t>(sizes.streamLength - 2 * int64_t{in.length});
  const int64_t result_length = VisibleLength(text.get(), sizes.textLength, pieces, fill, tail);
  return REALBuildUnicodeString(text.get(), static_cast<int32_t>(result_length), EncodingASCII);
}
