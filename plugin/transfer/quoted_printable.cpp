#include "transfer/quoted_printable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "common/digits.h"
#include "frame/host_interface.h"
#include "hoststring/result_strings.h"
#include "transfer/quoted_printable_kernels.h"

namespace {

using zrv::kHexDigitValues;
using zrv::kHexPairs;
using zrv::kNotAHexDigit;

constexpr int32_t kDefaultLineLength = 72;

// The encoder's line length, module-wide: 72 until an encoding call passes
// another value of 2 or more, which it then keeps for every later call. Only
// SetLineLength and QuotedPrintableLineLength touch it.
int32_t line_length_setting = kDefaultLineLength;

// Takes a call's `LineLen` argument: 2 or more becomes the setting, anything less
// leaves it as the last call set it.
void SetLineLength(int32_t requested) {
  if (requested >= 2) line_length_setting = requested;
}

constexpr uint8_t kLineBreakBytes[2] = {13, 10};

constexpr uint8_t kEscaped = 0;
constexpr uint8_t kLiteral = 1;
constexpr uint8_t kBlank = 2;
constexpr uint8_t kLineBreak = 3;

constexpr std::array<uint8_t, 256> kCharacterClasses = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 3, 0, 0,  // 0x00..0x0F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10..0x1F
    2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x20 ' '..'/'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1,  // 0x30 '0'..'?'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40 '@'..'O'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50 'P'..'_'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60 '`'..'o'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,  // 0x70 'p'..0x7F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80..0x8F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90..0x9F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0..0xAF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0..0xBF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0..0xCF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0..0xDF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0..0xEF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0..0xFF
};
static_assert(kCharacterClasses['='] == kEscaped && kCharacterClasses['~'] == kLiteral);
static_assert(kCharacterClasses['\t'] == kBlank && kCharacterClasses['\r'] == kLineBreak);

// What the encoder writes for a byte of class 0 or 1 when no soft break comes
// first: the byte itself (length 1) or its escape (length 3). Blanks and line
// breaks have length 0 here; the general path writes them. `text[3]` is zero so
// that a row can be copied as one four-byte block. The byte's class rides along,
// so that the fast path finds all it needs in one eight-byte row.
struct alignas(8) Piece {
  uint8_t text[4];
  uint8_t length;
  uint8_t cls;
};
constexpr std::array<Piece, 256> MakePieces() {
  std::array<Piece, 256> pieces{};
  for (size_t c = 0; c < pieces.size(); ++c) {
    pieces[c].cls = kCharacterClasses[c];
    if (kCharacterClasses[c] == kLiteral) {
      pieces[c] = {{static_cast<uint8_t>(c), 0, 0, 0}, 1, kLiteral};
    } else if (kCharacterClasses[c] == kEscaped) {
      pieces[c] = {{'=', static_cast<uint8_t>(kHexPairs[c][0]), static_cast<uint8_t>(kHexPairs[c][1]), 0}, 3, kEscaped};
    }
  }
  return pieces;
}
constexpr std::array<Piece, 256> kPieces = MakePieces();
static_assert(kPieces['a'].length == 1 && kPieces['a'].text[0] == 'a');
static_assert(kPieces['='].length == 3 && kPieces['='].text[1] == '3' && kPieces['='].text[2] == 'D');
static_assert(kPieces[' '].length == 0 && kPieces['\n'].length == 0);

constexpr bool IsLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }
// The byte that completes a two-byte line break begun by `c` (CR LF or LF CR).
constexpr unsigned char LineBreakPartner(unsigned char c) { return c == '\r' ? '\n' : '\r'; }

// The room the encoder's block sets aside: three characters per byte (an escape)
// and a soft line break ("=" CR LF) for every line of escapes that line_length_setting allows,
// or six bytes per byte for lines too short to hold more than one. Line breaks and
// blanks of the input cost less than an escape, so few inputs come near it; one that
// passes it grows the block as before. Untouched room costs address space only, but
// a close bound keeps the block small enough to be kept for the next call.
int64_t EncoderRoom(int32_t inputLength) {
  const int64_t n = inputLength;
  const int64_t escapesPerLine = (int64_t{line_length_setting} - 4) / 3;
  const int64_t room = escapesPerLine < 1 ? 6 * n : 3 * n + 3 * (n / escapesPerLine + 1);
  return room + 1024;
}

// The encoder decides per chunk of this many input bytes whether to look for runs.
constexpr uint32_t kTextChunk = 4096;

// Whether the `count` bytes at `p` start with text: at least three in four of the
// first 64 are written as themselves or are blanks. False without a run kernel of
// `width` bytes, or when fewer than 64 bytes are there.
bool LooksLikeText(const unsigned char* p, uint32_t count, const zrv::QuotedPrintableKernels& kernels) {
  const uint32_t width = kernels.run_width;
  if (width == 0 || count < 64) return false;
  int plain = 0;
  for (uint32_t at = 0; at < 64; at += width) plain += __builtin_popcountll(kernels.plain_masks(p + at) >> 32);
  return plain >= 48;
}

// The position after a line break begun by `c` whose first byte ends before `i`:
// past its partner byte, if that follows at `i`.
inline uint32_t PastPartner(const unsigned char* data, uint32_t length, uint32_t i, unsigned char c) {
  return i < length && data[i] == LineBreakPartner(c) ? i + 1 : i;
}

// The decoder's general path for a piece that begins with "=" just before `i`:
// the byte an escape of two hex digits spells goes to `out` (an escape with a
// non-digit yields nothing), a soft line break yields nothing, and "=" followed by
// a blank drops everything up to and including the next line break. Returns the
// position after the piece; `length` when the input ends within it.
inline uint32_t DecodeEqualsPiece(const unsigned char* data, uint32_t length, uint32_t i, unsigned char*& out) {
  if (i == length) return length;  // "=" at the very end: nothing
  const unsigned char c1 = data[i++];
  if (c1 == ' ' || c1 == '\t') {
    while (i < length && !IsLineBreak(data[i])) ++i;
    if (i == length) return length;
    const unsigned char line_break = data[i++];
    return PastPartner(data, length, i, line_break);
  }
  if (IsLineBreak(c1)) return PastPartner(data, length, i, c1);
  if (i == length) return length;  // one character after "=": nothing
  const unsigned char c2 = data[i++];
  const uint8_t high = kHexDigitValues[c1];
  const uint8_t low = kHexDigitValues[c2];
  if (high != kNotAHexDigit && low != kNotAHexDigit) *out++ = static_cast<unsigned char>((high << 4) | low);
  return i;
}

// One encoding call: the input cursor, the output and the line state, which the
// call starts from zero.
class Encoder {
 public:
  Encoder(const StoredBytes& in, zrv::QuotedPrintableOutput& out)
      : data_(in.data), length_(static_cast<uint32_t>(in.length)), out_(out), line_limit_(line_length_setting) {}

  // Encodes the whole input. The fast path takes every byte it can finish without
  // a soft break and without growing the block; the next byte goes the general
  // way, then the fast path resumes. The outcome is the same as byte by byte on
  // the general path. A lost block makes the result nil; nothing after that point
  // can change it. The input is taken in chunks, and each chunk whose first bytes
  // are mostly text is taken by the fast path with the run kernel.
  void Run() {
    const zrv::QuotedPrintableKernels& kernels = zrv::ChosenQuotedPrintableKernels();
    uint32_t chunk_end = 0;
    bool text = false;
    while (position_ < length_ && !out_.Lost()) {
      if (position_ >= chunk_end) {
        chunk_end = length_ - position_ > kTextChunk ? position_ + kTextChunk : length_;
        text = LooksLikeText(data_ + position_, chunk_end - position_, kernels);
      }
      if (text) {
        EncodeFastRun<true>(kernels, chunk_end);
      } else {
        EncodeFastRun<false>(kernels, chunk_end);
      }
      if (position_ == length_) break;
      EncodeByte(data_[position_++]);
    }
    Finish();
  }

 private:
  // The line rule: a piece of `width` characters that would bring the line to
  // the line length - 1 or more is preceded by a soft line break. 64-bit sums,
  // because the line length may be as large as the integer range.
  void BeginPiece(int32_t width) {
    if (int64_t{line_} + width >= int64_t{line_limit_} - 1) {
      out_.Put('=');
      LineBreak();
    }
    line_ += width;
  }

  void LineBreak() {
    out_.PutLineBreak();
    line_ = 0;
  }

  void WritePendingBlank() {
    if (pending_ == 0) return;
    BeginPiece(1);
    out_.Put(static_cast<uint8_t>(pending_));
    pending_ = 0;
  }

  // The held-back blank, and output that does not end in a line break of the
  // input ends in one soft line break.
  void Finish() {
    WritePendingBlank();
    if (line_ > 0) {
      out_.Put('=');
      LineBreak();
    }
  }

  // The general path for one byte `c` just read: every rule of the encoder, every
  // write through the output's own writes.
  void EncodeByte(unsigned char c) {
    switch (kCharacterClasses[c]) {
      case kEscaped:
        WritePendingBlank();
        BeginPiece(3);
        out_.PutEscape(c);
        break;
      case kLiteral:
        WritePendingBlank();
        BeginPiece(1);
        out_.Put(c);
        break;
      case kBlank:
        WritePendingBlank();
        pending_ = c;
        break;
      default:  // kLineBreak
        if (position_ < length_ && data_[position_] == LineBreakPartner(c)) ++position_;
        // A blank right before a line break would be lost in transport: escape it.
        if (pending_ != 0) {
          BeginPiece(3);
          out_.PutEscape(static_cast<uint8_t>(pending_));
          pending_ = 0;
        }
        LineBreak();
        break;
    }
  }

  // The fast path: consumes bytes while each one, with the pending blank before it
  // and the soft breaks either may need, fits in the block as it is. The line state
  // lives in locals meanwhile (stores through the output would otherwise force it
  // back to memory at every byte) and is written back on the way out. Soft breaks
  // are written here as the line rule asks for them; line breaks and growth are left
  // to the general path. Since nothing here writes past the capacity, the growth
  // points, and with them where a result is nil, are those of the general path.
  // It stops at `stop` at the latest. kRuns adds the run kernel of `kernels` for
  // text; without it the loop has nothing more to do per byte than the
  // byte needs, which is what counts where escapes are dense.
  // Each form is a function of its own, so that neither loop's registers are
  // chosen around the other's.
  template <bool kRuns>
  __attribute__((noinline)) void EncodeFastRun(const zrv::QuotedPrintableKernels& kernels, uint32_t stop) {
    const uint32_t run_width = kernels.run_width;
    uint64_t (*const plain_masks)(const unsigned char*) = kernels.plain_masks;
    const unsigned char* const data = data_;
    const uint32_t length = stop;
    uint32_t position = position_;
    unsigned char* const out = out_.bytes();
    int64_t written = out_.written();
    // Per byte at most: a soft break, the pending blank, a soft break and an escape
    // copied as four bytes.
    const int64_t last_start = int64_t{out_.capacity()} - 11;
    int64_t line = line_;
    uint32_t pending = pending_;
    const int64_t limit = int64_t{line_limit_} - 1;
    auto soft_break = [&] {
      out[written] = '=';
      out[written + 1] = '\r';
      out[written + 2] = '\n';
      written += 3;
      line = 0;
    };
    // Bytes just written one by one as themselves or held back as blanks; after
    // eight in a row, a run of text is likely and the run kernel is tried (not at
    // every byte: where escapes are dense it would find little and cost time).
    uint32_t plain_bytes = 0;
    const int64_t capacity = out_.capacity();
    while (position < length && written <= last_start) {
      // A run of bytes that are written as themselves, blanks between them, and
      // that all fit on the line, is copied as it is: each blank in it is followed
      // by another byte of the run, so it is written as itself, and no byte of it
      // brings the line to the limit. The run ends at its last literal, so that a
      // blank at its end is left to be held back; at most `run_width` bytes are
      // copied, all `run_width` stored.
      if (kRuns && plain_bytes >= 8 && pending == 0 && length - position >= run_width &&
          written + run_width <= capacity) {
        const uint64_t masks = plain_masks(data + position);
        const auto plain = static_cast<uint32_t>(masks >> 32);
        const auto literal_bits = static_cast<uint32_t>(masks);
        int64_t n = __builtin_ctzll(~uint64_t{plain});
        const int64_t room = limit - 1 - line;  // bytes the line takes before its break
        if (n > room) n = room > 0 ? room : 0;
        const uint64_t within = literal_bits & ((uint64_t{1} << n) - 1);
        n = within == 0 ? 0 : 64 - __builtin_clzll(within);
        std::memcpy(out + written, data + position, run_width);
        written += n;
        line += n;
        position += static_cast<uint32_t>(n);
        if (n < int64_t{run_width}) plain_bytes = 0;
        continue;
      }
      const unsigned char c = data[position];
      const Piece& piece = kPieces[c];
      const uint8_t cls = piece.cls;
      if (cls == kLineBreak) break;
      if (pending != 0) {
        if (line + 1 >= limit) soft_break();
        out[written++] = static_cast<unsigned char>(pending);
        ++line;
      }
      const int64_t width = piece.length;
      if (width > 0 && line + width >= limit) soft_break();
      std::memcpy(out + written, piece.text, 4);
      written += width;
      line += width;
      pending = cls == kBlank ? c : 0;
      // A mask, not a branch (the class of random bytes is a coin toss) nor a
      // multiply (its latency would lengthen the chain from byte to byte).
      if (kRuns) plain_bytes = (plain_bytes + 1) & (0u - static_cast<uint32_t>(cls == kLiteral || cls == kBlank));
      ++position;
    }
    position_ = position;
    out_.set_written(static_cast<int32_t>(written));
    line_ = static_cast<int32_t>(line);
    pending_ = pending;
  }

  const unsigned char* const data_;
  const uint32_t length_;
  uint32_t position_ = 0;  // the next byte to read
  zrv::QuotedPrintableOutput& out_;
  const int32_t line_limit_;  // the line length this call encodes with
  int32_t line_ = 0;          // characters on the current output line
  uint32_t pending_ = 0;      // the blank held back (9 or 32), or 0
};

}  // namespace

namespace zrv {

QuotedPrintableOutput::QuotedPrintableOutput(Handle block, int32_t written, int32_t capacity, int32_t room)
    : handle_(block), written_(written), capacity_(capacity), block_bytes_(capacity), room_(room) {}

QuotedPrintableOutput::~QuotedPrintableOutput() { Release(); }

void QuotedPrintableOutput::Release() {
  if (handle_ != nullptr) {
    HUnlock(handle_);
    DisposeHandle(handle_);
  }
  handle_ = nullptr;
  written_ = 0;
  capacity_ = 0;
  block_bytes_ = 0;
  room_ = 0;
}

// The codec's capacity follows the 1024-byte growth rule, so a result is nil
// exactly where that rule reaches its bound; the block itself grows geometrically
// past it, so the copies a resize makes add up to a linear amount of work.
bool QuotedPrintableOutput::Reserve(int32_t count) {
  if (handle_ == nullptr) return false;
  const int64_t needed = int64_t{written_} + count;
  if (needed <= capacity_) return true;
  const int64_t capacity = QuotedPrintableGrowth(needed);
  if (capacity < 0) {
    Release();
    return false;
  }
  if (capacity > block_bytes_) {
    // A pinned block cannot move, so it is unpinned for the resize only. When the
    // memory manager refuses the geometric size, the size the rule asks for is
    // tried before giving up, so a tight heap fails no sooner than it used to.
    HUnlock(handle_);
    // Doubling is for a block that has to move; within its room the block grows
    // no further than the room, so that an output that fits never moves it.
    int64_t preferred = QuotedPrintableBlockSize(block_bytes_, capacity);
    if (capacity <= room_ && preferred > room_) preferred = room_;
    SetHandleSize(handle_, static_cast<int32_t>(preferred));
    int32_t reported = GetHandleSize(handle_);
    if (reported < capacity && preferred > capacity) {
      SetHandleSize(handle_, static_cast<int32_t>(capacity));
      reported = GetHandleSize(handle_);
    }
    HLock(handle_);
    if (reported < capacity) {
      Release();
      return false;
    }
    block_bytes_ = reported;
  }
  capacity_ = static_cast<int32_t>(capacity);
  return true;
}

void QuotedPrintableOutput::Write(const uint8_t* bytes, int32_t count) {
  if (!Reserve(count)) return;
  std::memcpy(*handle_ + written_, bytes, static_cast<size_t>(count));
  written_ += count;
}

void QuotedPrintableOutput::Put(uint8_t c) { Write(&c, 1); }

void QuotedPrintableOutput::PutLineBreak() { Write(kLineBreakBytes, 2); }

void QuotedPrintableOutput::PutEscape(uint8_t c) {
  const uint8_t escape[3] = {'=', static_cast<uint8_t>(kHexPairs[c][0]), static_cast<uint8_t>(kHexPairs[c][1])};
  if (Fits(3)) {
    std::memcpy(*handle_ + written_, escape, 3);
    written_ += 3;
    return;
  }
  Put(escape[0]);
  Put(escape[1]);
  Put(escape[2]);
}

REALstringStruct* QuotedPrintableOutput::Result() const {
  if (handle_ == nullptr) return nullptr;
  return REALBuildUnicodeString(*handle_, written_, EncodingASCII);
}

std::optional<QuotedPrintableOutput> QuotedPrintableOutput::ForInput(int32_t input_length, int64_t room) {
  const int64_t capacity = QuotedPrintableInitialBlock(input_length);
  if (capacity < 0) return std::nullopt;
  const auto reserve = static_cast<int32_t>(room < INT32_MAX ? room : INT32_MAX);
  Handle block = NewHandleReserving(static_cast<int32_t>(capacity), reserve);
  if (block == nullptr) return std::nullopt;
  HLock(block);
  return std::optional<QuotedPrintableOutput>(std::in_place, block, 0, static_cast<int32_t>(capacity), reserve);
}

QuotedPrintableOutput::QuotedPrintableOutput(QuotedPrintableOutput&& other) noexcept
    : handle_(other.handle_),
      written_(other.written_),
      capacity_(other.capacity_),
      block_bytes_(other.block_bytes_),
      room_(other.room_) {
  other.handle_ = nullptr;
}

int32_t QuotedPrintableLineLength() { return line_length_setting; }

}  // namespace zrv

REALstringStruct* EncodingToQuotedPrintable1(REALstringStruct* s) {
  return EncodingToQuotedPrintable2(s, kDefaultLineLength);
}

REALstringStruct* EncodingToQuotedPrintable2(REALstringStruct* s, int32_t LineLen) {
  SetLineLength(LineLen);
  if (s == nullptr) return nullptr;
  const StoredBytes in = ReadStoredBytes(s);
  std::optional<zrv::QuotedPrintableOutput> out =
      zrv::QuotedPrintableOutput::ForInput(in.length, EncoderRoom(in.length));
  if (!out) return nullptr;
  Encoder(in, *out).Run();
  return out->Result();
}

REALstringStruct* DecodingToQuotedPrintable(REALstringStruct* s) {
  if (s == nullptr) return nullptr;
  const StoredBytes in = ReadStoredBytes(s);
  std::optional<zrv::QuotedPrintableOutput> block =
      zrv::QuotedPrintableOutput::ForInput(in.length, int64_t{in.length} + 1024);
  if (!block) return nullptr;

  // The decoder never writes more bytes than it has read and the block starts
  // larger than the input, so it never grows: bytes go straight into it.
  const unsigned char* const data = in.data;
  const auto length = static_cast<uint32_t>(in.length);
  unsigned char* const base = block->bytes();
  unsigned char* out = base;
  uint32_t i = 0;
  const auto decode_run = zrv::ChosenQuotedPrintableKernels().decode_run;
  while (i < length) {
    out = decode_run(data, length, i, out);
    if (i == length) break;
    const unsigned char c = data[i++];
    if (c == '=') {
      i = DecodeEqualsPiece(data, length, i, out);
    } else if (IsLineBreak(c)) {
      i = PastPartner(data, length, i, c);
      *out++ = '\n';
    } else {
      *out++ = c;
    }
  }
  block->set_written(static_cast<int32_t>(out - base));
  return block->Result();
}
