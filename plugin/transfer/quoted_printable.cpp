#include "transfer/quoted_printable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/digits.h"
#include "frame/host_interface.h"
#include "hoststring/result_strings.h"
#include "transfer/quoted_printable_kernels.h"

namespace {

using zrv::kHexDigitValues;
using zrv::kHexPairs;
using zrv::kNotAHexDigit;

constexpr int32_t kDefaultLineLength = 72;

// The size of the output block as the memory manager last reported it. It is at
// least `fo.capacity`, and more once the block has grown ahead of the codec's need.
int32_t blockBytes = 0;
// The room the block set aside at creation: growing the block up to it costs
// nothing, past it the block moves.
int32_t blockRoom = 0;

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

// Gives the block back and leaves the output without one; later writes are dropped.
void ReleaseBlock() {
  if (fo.handle != nullptr) {
    HUnlock(fo.handle);
    DisposeHandle(fo.handle);
  }
  fo = {nullptr, 0, 0};
  blockBytes = 0;
  blockRoom = 0;
}

// Makes room for `count` more bytes. The codec's capacity (`fo.capacity`) follows
// the 1024-byte growth rule, so a result is nil exactly where that rule reaches its
// bound; the block itself grows geometrically past it, so the copies a resize makes
// add up to a linear amount of work. False once the block is gone.
bool Reserve(int32_t count) {
  if (fo.handle == nullptr) return false;
  const int64_t needed = int64_t{fo.written} + count;
  if (needed <= fo.capacity) return true;
  const int64_t capacity = zrv::QuotedPrintableGrowth(needed);
  if (capacity < 0) {
    ReleaseBlock();
    return false;
  }
  if (capacity > blockBytes) {
    // A pinned block cannot move, so it is unpinned for the resize only. When the
    // memory manager refuses the geometric size, the size the rule asks for is
    // tried before giving up, so a tight heap fails no sooner than it used to.
    HUnlock(fo.handle);
    // Doubling is for a block that has to move; within its room the block grows
    // no further than the room, so that an output that fits never moves it.
    int64_t preferred = zrv::QuotedPrintableBlockSize(blockBytes, capacity);
    if (capacity <= blockRoom && preferred > blockRoom) preferred = blockRoom;
    SetHandleSize(fo.handle, static_cast<int32_t>(preferred));
    int32_t reported = GetHandleSize(fo.handle);
    if (reported < capacity && preferred > capacity) {
      SetHandleSize(fo.handle, static_cast<int32_t>(capacity));
      reported = GetHandleSize(fo.handle);
    }
    HLock(fo.handle);
    if (reported < capacity) {
      ReleaseBlock();
      return false;
    }
    blockBytes = reported;
  }
  fo.capacity = static_cast<int32_t>(capacity);
  return true;
}

// Appends `count` bytes as one write.
void Write(const uint8_t* bytes, int32_t count) {
  if (!Reserve(count)) return;
  std::memcpy(*fo.handle + fo.written, bytes, static_cast<size_t>(count));
  fo.written += count;
}

// True when `count` more bytes fit without growing, so that several writes in a row
// can be done as one copy with the very same outcome.
bool Fits(int32_t count) {
  return fo.handle != nullptr && fo.written <= fo.capacity - count;
}

// The line rule: a piece of `width` characters that would bring the line to
// LINELEN - 1 or more is preceded by a soft line break. 64-bit sums, because
// LINELEN may be as large as the integer range.
void BeginPiece(int32_t width) {
  if (int64_t{current_line_length} + width >= int64_t{LINELEN} - 1) {
    PUTC('=');
    output_line_break();
  }
  current_line_length += width;
}

void WritePendingBlank() {
  if (pending_white_space == 0) return;
  BeginPiece(1);
  PUTC(static_cast<uint8_t>(pending_white_space));
  pending_white_space = 0;
}

// Creates the output block and points the cursor at the input. The block stays
// pinned for the whole call: every write then finds it pinned, without a lock pair
// per byte. False (and nothing set up) when the block would pass the string range
// or cannot be had. The block sets aside `room` bytes at once, so that the growths
// the capacity rule makes up to there neither move nor copy it; the rule itself,
// and with it where a result is nil, is not affected.
bool BeginCall(const StoredBytes& in, int64_t room) {
  const int64_t capacity = zrv::QuotedPrintableInitialBlock(in.length);
  if (capacity < 0) return false;
  const auto reserve = static_cast<int32_t>(room < INT32_MAX ? room : INT32_MAX);
  Handle block = NewHandleReserving(static_cast<int32_t>(capacity), reserve);
  if (block == nullptr) return false;
  HLock(block);
  fo = {block, 0, static_cast<int32_t>(capacity)};
  blockBytes = static_cast<int32_t>(capacity);
  blockRoom = reserve;
  fi = {in.data, 0, static_cast<uint32_t>(in.length)};
  return true;
}

// The room the encoder's block sets aside: three characters per byte (an escape)
// and a soft line break ("=" CR LF) for every line of escapes that LINELEN allows,
// or six bytes per byte for lines too short to hold more than one. Line breaks and
// blanks of the input cost less than an escape, so few inputs come near it; one that
// passes it grows the block as before. Untouched room costs address space only, but
// a close bound keeps the block small enough to be kept for the next call.
int64_t EncoderRoom(int32_t inputLength) {
  const int64_t n = inputLength;
  const int64_t escapesPerLine = (int64_t{LINELEN} - 4) / 3;
  const int64_t room = escapesPerLine < 1 ? 6 * n : 3 * n + 3 * (n / escapesPerLine + 1);
  return room + 1024;
}

// Ends every call that began one, on every path: the block is released and the
// line state is cleared, as every call must leave it for the next.
class CallScope {
 public:
  CallScope() = default;
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope() {
    ReleaseBlock();
    fi = {nullptr, 0, 0};
    current_line_length = 0;
    pending_white_space = 0;
  }
};

// The written bytes as the call's result; nil when the block was lost on the way.
REALstringStruct* BuildResult() {
  if (fo.handle == nullptr) return nullptr;
  return REALBuildUnicodeString(*fo.handle, fo.written, EncodingASCII);
}

// The general path for one byte `c` just read: every rule of the encoder, every
// write through PUTC, output_line_break and emit_hex_encoded.
void EncodeByte(unsigned char c) {
  switch (character_class[c]) {
    case kEscaped:
      WritePendingBlank();
      BeginPiece(3);
      emit_hex_encoded(c);
      break;
    case kLiteral:
      WritePendingBlank();
      BeginPiece(1);
      PUTC(c);
      break;
    case kBlank:
      WritePendingBlank();
      pending_white_space = c;
      break;
    default:  // kLineBreak
      if (fi.position < fi.length && fi.data[fi.position] == LineBreakPartner(c)) ++fi.position;
      // A blank right before a line break would be lost in transport: escape it.
      if (pending_white_space != 0) {
        BeginPiece(3);
        emit_hex_encoded(static_cast<uint8_t>(pending_white_space));
        pending_white_space = 0;
      }
      output_line_break();
      break;
  }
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
  const unsigned char* const data = fi.data;
  const uint32_t length = stop;
  uint32_t position = fi.position;
  auto* const out = reinterpret_cast<unsigned char*>(*fo.handle);
  int64_t written = fo.written;
  // Per byte at most: a soft break, the pending blank, a soft break and an escape
  // copied as four bytes.
  const int64_t last_start = int64_t{fo.capacity} - 11;
  int64_t line = current_line_length;
  uint32_t pending = pending_white_space;
  const int64_t limit = int64_t{LINELEN} - 1;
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
  const int64_t capacity = fo.capacity;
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
  fi.position = position;
  fo.written = static_cast<int32_t>(written);
  current_line_length = static_cast<int32_t>(line);
  pending_white_space = pending;
}

}  // namespace

int32_t LINELEN = kDefaultLineLength;
QuotedPrintableInput fi = {nullptr, 0, 0};
QuotedPrintableOutput fo = {nullptr, 0, 0};
int32_t current_line_length = 0;
uint32_t pending_white_space = 0;
uint8_t character_class[256] = {};
const uint8_t line_break[2] = {13, 10};

void PUTC(uint8_t c) { Write(&c, 1); }

void output_line_break() {
  Write(line_break, 2);
  current_line_length = 0;
}

void emit_hex_encoded(uint8_t c) {
  const uint8_t escape[3] = {'=', static_cast<uint8_t>(kHexPairs[c][0]),
                             static_cast<uint8_t>(kHexPairs[c][1])};
  if (Fits(3)) {
    std::memcpy(*fo.handle + fo.written, escape, 3);
    fo.written += 3;
    return;
  }
  PUTC(escape[0]);
  PUTC(escape[1]);
  PUTC(escape[2]);
}

REALstringStruct* EncodingToQuotedPrintable1(REALstringStruct* s) {
  return EncodingToQuotedPrintable2(s, kDefaultLineLength);
}

REALstringStruct* EncodingToQuotedPrintable2(REALstringStruct* s, int32_t LineLen) {
  if (LineLen >= 2) LINELEN = LineLen;
  if (s == nullptr) return nullptr;
  const StoredBytes in = ReadStoredBytes(s);
  if (!BeginCall(in, EncoderRoom(in.length))) return nullptr;
  CallScope scope;
  std::memcpy(character_class, kCharacterClasses.data(), sizeof character_class);

  // The fast path takes every byte it can finish without a soft break and without
  // growing the block; the next byte goes the general way, then the fast path
  // resumes. The outcome is the same as byte by byte on the general path.
  // A lost block makes the result nil; nothing after that point can change it.
  // The input is taken in chunks, and each chunk whose first bytes are mostly
  // text is taken by the fast path with the run kernel.
  const zrv::QuotedPrintableKernels& kernels = zrv::ChosenQuotedPrintableKernels();
  uint32_t chunk_end = 0;
  bool text = false;
  while (fi.position < fi.length && fo.handle != nullptr) {
    if (fi.position >= chunk_end) {
      chunk_end = fi.length - fi.position > kTextChunk ? fi.position + kTextChunk : fi.length;
      text = LooksLikeText(fi.data + fi.position, chunk_end - fi.position, kernels);
    }
    if (text) {
      EncodeFastRun<true>(kernels, chunk_end);
    } else {
      EncodeFastRun<false>(kernels, chunk_end);
    }
    if (fi.position == fi.length) break;
    EncodeByte(fi.data[fi.position++]);
  }
  WritePendingBlank();
  if (current_line_length > 0) {
    PUTC('=');
    output_line_break();
  }
  return BuildResult();
}

REALstringStruct* DecodingToQuotedPrintable(REALstringStruct* s) {
  if (s == nullptr) return nullptr;
  const StoredBytes in = ReadStoredBytes(s);
  if (!BeginCall(in, int64_t{in.length} + 1024)) return nullptr;
  CallScope scope;

  // The decoder never writes more bytes than it has read and the block starts
  // larger than the input, so it never grows: bytes go straight into it.
  const unsigned char* const data = fi.data;
  const uint32_t length = fi.length;
  auto* const base = reinterpret_cast<unsigned char*>(*fo.handle);
  unsigned char* out = base;
  uint32_t i = 0;
  // Consumes a line break's partner byte, if it follows at `i`.
  auto take_partner = [&](unsigned char c) {
    if (i < length && data[i] == LineBreakPartner(c)) ++i;
  };
  const auto decode_run = zrv::ChosenQuotedPrintableKernels().decode_run;
  while (i < length) {
    out = decode_run(data, length, i, out);
    if (i == length) break;
    const unsigned char c = data[i++];
    if (c == '=') {
      if (i == length) break;  // "=" at the very end: nothing
      const unsigned char c1 = data[i++];
      if (c1 == ' ' || c1 == '\t') {
        // Everything from the blank to the line break is dropped with it.
        while (i < length && !IsLineBreak(data[i])) ++i;
        if (i == length) break;
        const unsigned char lb = data[i++];
        take_partner(lb);
      } else if (IsLineBreak(c1)) {
        take_partner(c1);
      } else {
        if (i == length) break;  // one character after "=": nothing
        const unsigned char c2 = data[i++];
        const uint8_t high = kHexDigitValues[c1];
        const uint8_t low = kHexDigitValues[c2];
        if (high != kNotAHexDigit && low != kNotAHexDigit) {
          *out++ = static_cast<unsigned char>((high << 4) | low);
        }
      }
    } else if (IsLineBreak(c)) {
      take_partner(c);
      *out++ = '\n';
    } else {
      *out++ = c;
    }
  }
  fi.position = i;
  fo.written = static_cast<int32_t>(out - base);
  return BuildResult();
}
