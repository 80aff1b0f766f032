// Quoted-printable text of byte strings, after RFC 2045.
//
// The printable bytes 33..126 other than "=" stand for themselves; "=", the control
// bytes and the bytes 127..255 become "=" and two upper-case hex digits. A tab or a
// space is held back until the next byte shows what follows it: before a line break
// it is written as =09 or =20, anywhere else as itself. Every line break of the
// input (CR, LF, CR LF or LF CR) becomes CR LF. A line holds at most the line length - 2
// characters (70 for the default 72); a longer one is cut by a soft line break, "="
// and CR LF, and output that does not end in a line break of the input ends in one
// soft line break. The decoder turns "=" and two hex digits of either case back into
// a byte, drops soft line breaks (also "=" followed by blanks, where everything up
// to the line break is dropped), writes every line break as one LF and never rejects
// its input. Each call keeps its cursor, output block and line state to itself;
// the line-length setting is the codec's one module-wide state, and it outlives the
// call that made it (QuotedPrintableLineLength).
#ifndef ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_H_
#define ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_H_

#include <cstdint>
#include <optional>

#include "frame/memory_blocks.h"
#include "rb_plugin_interface.h"

namespace zrv {

// The sizes of the output block, in bytes; -1 where a call gives nil instead.
// The block starts 1024 bytes larger than the input, within the string range.
constexpr int64_t QuotedPrintableInitialBlock(int32_t inputLength) {
  const int64_t size = int64_t{inputLength} + 1024;
  return size > INT32_MAX ? -1 : size;
}
// A write that does not fit grows the codec's capacity to 1024 bytes beyond the
// `needed` size; a capacity of 2^31 - 15 or more is refused and the result is nil.
constexpr int64_t QuotedPrintableGrowth(int64_t needed) {
  const int64_t size = needed + 1024;
  return size >= (int64_t{1} << 31) - 15 ? -1 : size;
}
// The size the block itself is resized to when the codec's capacity passes it:
// at least that capacity, and double the block's `current` size up to the largest
// capacity there can be, so that a long output is copied a bounded number of times.
constexpr int64_t QuotedPrintableBlockSize(int64_t current, int64_t capacity) {
  constexpr int64_t kLargest = (int64_t{1} << 31) - 16;
  const int64_t doubled = 2 * current < kLargest ? 2 * current : kLargest;
  return doubled > capacity ? doubled : capacity;
}

// The encoder's line length: 72 until an encoding call passes another value of 2
// or more, which it then keeps for every later call; the one-argument encoder sets
// it back to 72.
int32_t QuotedPrintableLineLength();

// The output block of one call. It is pinned while the call writes, and unpinned
// only to be resized. Once a growth fails the block is gone (Lost()): from then on
// writes are dropped and the call's result is nil. The block is given back when
// the object goes.
class QuotedPrintableOutput {
 public:
  // A block that the codec may write `capacity` bytes into, its first `written`
  // written: `block` (pinned, its own size `capacity`) set aside `room` bytes when
  // it was made.
  QuotedPrintableOutput(Handle block, int32_t written, int32_t capacity, int32_t room);
  QuotedPrintableOutput(QuotedPrintableOutput&& other) noexcept;
  QuotedPrintableOutput(const QuotedPrintableOutput&) = delete;
  QuotedPrintableOutput& operator=(const QuotedPrintableOutput&) = delete;
  QuotedPrintableOutput& operator=(QuotedPrintableOutput&&) = delete;
  ~QuotedPrintableOutput();

  // The block for a call on `input_length` bytes: QuotedPrintableInitialBlock
  // bytes, pinned, with `room` bytes set aside, so that the growths the capacity
  // rule makes up to there neither move nor copy it. Nothing when the block would
  // pass the string range or cannot be had.
  static std::optional<QuotedPrintableOutput> ForInput(int32_t input_length, int64_t room);

  // Appends `c`. When the capacity is reached it grows to 1024 bytes beyond what is
  // needed (QuotedPrintableGrowth; the block grows ahead of it, see
  // QuotedPrintableBlockSize). A capacity past 2^31 - 16 bytes or a block that the
  // memory manager refuses to grow releases the block.
  void Put(uint8_t c);
  // Appends CR LF, as one write.
  void PutLineBreak();
  // Appends "=" and the two upper-case hex digits of `c`.
  void PutEscape(uint8_t c);
  // Appends `count` bytes as one write.
  void Write(const uint8_t* bytes, int32_t count);
  // True when `count` more bytes fit without growing.
  bool Fits(int32_t count) const { return handle_ != nullptr && written_ <= capacity_ - count; }

  bool Lost() const { return handle_ == nullptr; }
  Handle handle() const { return handle_; }
  int32_t written() const { return written_; }
  int32_t capacity() const { return capacity_; }
  // The block's bytes, for the fast paths, which write within the capacity and
  // then say how far (set_written).
  unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(*handle_); }
  void set_written(int32_t written) { written_ = written; }

  // The written bytes as the call's result; nil when the block was lost.
  REALstringStruct* Result() const;

 private:
  bool Reserve(int32_t count);
  void Release();

  Handle handle_;
  int32_t written_;      // bytes written so far
  int32_t capacity_;     // bytes the codec may write before it grows; the block holds at least this
  int32_t block_bytes_;  // the block's size as the memory manager last reported it
  int32_t room_;         // what the block set aside at creation: growing up to it moves nothing
};

}  // namespace zrv

// EncodingToQuotedPrintable1(s)
// "EncodingToQuotedPrintableZRV(s as string) as string":
// EncodingToQuotedPrintable2(s, 72).
REALstringStruct* EncodingToQuotedPrintable1(REALstringStruct* s);

// EncodingToQuotedPrintable2(s, LineLen)
// "EncodingToQuotedPrintableZRV(s as string, LineLen as integer) as string": the
// stored bytes of `s` as quoted-printable text, tagged EncodingASCII. A `LineLen` of
// 2 or more becomes the line length first, also for a nil `s`; a smaller one leaves
// it as the last call set it. A piece (one character, or an escape of three) that
// would bring its line to the line length - 1 characters or more is preceded by a soft line
// break; it is written after that one break even when it still does not fit. Nil
// for a nil or empty `s`, for an input of more than 2^31 - 1025 bytes and when the
// output block cannot be had or grown.
// Example: "abc" gives "abc=\r\n"; "a \r\n" gives "a=20\r\n".
REALstringStruct* EncodingToQuotedPrintable2(REALstringStruct* s, int32_t LineLen);

// DecodingToQuotedPrintable(s)
// "DecodingFromQuotedPrintableZRV(s as string) as string": the bytes of
// quoted-printable text `s`, tagged EncodingASCII whatever they hold. An escape
// with a non-digit yields nothing (its two characters are still consumed), an "="
// at the very end yields nothing, "=" followed by a blank drops everything up to
// and including the next line break, and every line break becomes one LF. Nil for
// a nil `s`, an empty result and when the output block cannot be had.
// Example: "=41=4a\r\nb" gives "AJ\nb"; "ab=\r\ncd" gives "abcd".
REALstringStruct* DecodingToQuotedPrintable(REALstringStruct* s);

#endif  // ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_H_
