// Quoted-printable text of byte strings, after RFC 2045.
//
// The printable bytes 33..126 other than "=" stand for themselves; "=", the control
// bytes and the bytes 127..255 become "=" and two upper-case hex digits. A tab or a
// space is held back until the next byte shows what follows it: before a line break
// it is written as =09 or =20, anywhere else as itself. Every line break of the
// input (CR, LF, CR LF or LF CR) becomes CR LF. A line holds at most LINELEN - 2
// characters (70 for the default 72); a longer one is cut by a soft line break, "="
// and CR LF, and output that does not end in a line break of the input ends in one
// soft line break. The decoder turns "=" and two hex digits of either case back into
// a byte, drops soft line breaks (also "=" followed by blanks, where everything up
// to the line break is dropped), writes every line break as one LF and never rejects
// its input. The codec keeps its cursor, output block and line state in the module
// variables below, so calls must not overlap; the line-length setting outlives the
// call that made it.
#ifndef ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_H_
#define ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_H_

#include <cstdint>

#include "frame/memory_blocks.h"
#include "rb_plugin_interface.h"

// The encoder's line length: 72 until an encoding call passes another value of 2
// or more, which it then keeps for every later call; the one-argument encoder sets
// it back to 72.
extern int32_t LINELEN;

// The input cursor of the running call.
struct QuotedPrintableInput {
  const unsigned char* data;  // first input byte
  uint32_t position;          // next byte to read, from 0
  uint32_t length;
};
extern QuotedPrintableInput fi;

// The output block of the running call. `handle` is nil outside a call and after a
// growth failed; from then on writes are dropped and the call's result is nil. While
// a call writes, the block stays pinned, and it is unpinned only to be resized.
struct QuotedPrintableOutput {
  Handle handle;
  int32_t written;   // bytes written so far
  int32_t capacity;  // bytes the codec may write before it grows; the block holds at least this
};
extern QuotedPrintableOutput fo;

// Characters on the encoder's current output line; 0 between calls.
extern int32_t current_line_length;
// The blank the encoder holds back (9 or 32), or 0; 0 between calls.
extern uint32_t pending_white_space;
// The encoder's class of each byte: 0 always escaped, 1 written as itself, 2 blank,
// 3 line break. Filled at the start of every encoding call; it never changes.
extern uint8_t character_class[256];
// The bytes of every line break the encoder writes.
extern const uint8_t line_break[2];

// PUTC(c): appends c to the output block; when it is full the capacity grows to
// 1024 bytes beyond what is needed (the block grows ahead of it, see
// QuotedPrintableBlockSize). A capacity past 2^31 - 16 bytes or a block that the
// memory manager refuses to grow releases the block. Leaves `current_line_length`
// alone.
void PUTC(uint8_t c);
// output_line_break(): appends CR LF and starts a new line (the line length is
// reset also when the block is gone).
void output_line_break();
// emit_hex_encoded(c): appends "=" and the two hex digits of c.
void emit_hex_encoded(uint8_t c);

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

}  // namespace zrv

// EncodingToQuotedPrintable1(s)
// "EncodingToQuotedPrintableZRV(s as string) as string":
// EncodingToQuotedPrintable2(s, 72).
REALstringStruct* EncodingToQuotedPrintable1(REALstringStruct* s);

// EncodingToQuotedPrintable2(s, LineLen)
// "EncodingToQuotedPrintableZRV(s as string, LineLen as integer) as string": the
// stored bytes of `s` as quoted-printable text, tagged EncodingASCII. A `LineLen` of
// 2 or more becomes LINELEN first, also for a nil `s`; a smaller one leaves LINELEN
// as the last call set it. A piece (one character, or an escape of three) that
// would bring its line to LINELEN - 1 characters or more is preceded by a soft line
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
