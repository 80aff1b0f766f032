#include "transfer/quoted_printable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "common/digits.h"
#include "frame/host_interface.h"
#include "hoststring/result_strings.h"
#include "transfer/hex_digit_vectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(ZRV_X86_KERNELS)
#include <immintrin.h>
#endif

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

#if defined(ZRV_X86_KERNELS)
// The encoder's run kernels: for 32 (AVX2) or 16 (SSE2) bytes at `p`, a mask of
// those that are written as themselves (33..126 but "=") in the low half of the
// result and of those that are that or a blank in the high half. A byte b is in
// 33..126 when b - 33, unsigned, is at most 93.
ZRV_TARGET_AVX2 uint64_t PlainMasksAvx2(const unsigned char* p) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i t = _mm256_sub_epi8(c, _mm256_set1_epi8(33));
  const __m256i printable = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(93)), t);
  const __m256i literal = _mm256_andnot_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('=')), printable);
  const __m256i blank = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
                                        _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\t')));
  const auto literals = static_cast<uint32_t>(_mm256_movemask_epi8(literal));
  const auto plain = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(literal, blank)));
  return (uint64_t{plain} << 32) | literals;
}
#endif
#if defined(__SSE2__)
uint64_t PlainMasksSse2(const unsigned char* p) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i t = _mm_sub_epi8(c, _mm_set1_epi8(33));
  const __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(93)), t);
  const __m128i literal = _mm_andnot_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('=')), printable);
  const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\t')));
  const auto literals = static_cast<uint32_t>(_mm_movemask_epi8(literal));
  const auto plain = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(literal, blank)));
  return (uint64_t{plain} << 32) | literals;
}
#endif

// The width of the encoder's run kernel at this process's level: 32, 16, or 0 for
// none.
uint32_t PlainRunWidth() {
#if defined(ZRV_X86_KERNELS)
  if (zrv::AtLeast(zrv::CpuLevel::kAvx2)) return 32;
#endif
#if defined(__SSE2__)
  if (zrv::AtLeast(zrv::CpuLevel::kSse2)) return 16;
#endif
  return 0;
}

// The encoder decides per chunk of this many input bytes whether to look for runs.
constexpr uint32_t kTextChunk = 4096;

// Whether the `count` bytes at `p` start with text: at least three in four of the
// first 64 are written as themselves or are blanks. False without a run kernel of
// `width` bytes, or when fewer than 64 bytes are there.
bool LooksLikeText([[maybe_unused]] const unsigned char* p, uint32_t count, uint32_t width) {
  if (width == 0 || count < 64) return false;
  int plain = 0;
#if defined(ZRV_X86_KERNELS)
  if (width == 32) {
    for (uint32_t at = 0; at < 64; at += 32) plain += __builtin_popcountll(PlainMasksAvx2(p + at) >> 32);
    return plain >= 48;
  }
#endif
#if defined(__SSE2__)
  for (uint32_t at = 0; at < 64; at += 16) plain += __builtin_popcountll(PlainMasksSse2(p + at) >> 32);
#endif
  return plain >= 48;
}

// The fast path: consumes bytes while each one, with the pending blank before it
// and the soft breaks either may need, fits in the block as it is. The line state
// lives in locals meanwhile (stores through the output would otherwise force it
// back to memory at every byte) and is written back on the way out. Soft breaks
// are written here as the line rule asks for them; line breaks and growth are left
// to the general path. Since nothing here writes past the capacity, the growth
// points, and with them where a result is nil, are those of the general path.
// It stops at `stop` at the latest. kRuns adds the run kernel of `run_width`
// bytes for text; without it the loop has nothing more to do per byte than the
// byte needs, which is what counts where escapes are dense.
// Each form is a function of its own, so that neither loop's registers are
// chosen around the other's.
template <bool kRuns>
__attribute__((noinline)) void EncodeFastRun([[maybe_unused]] uint32_t run_width, uint32_t stop) {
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
  [[maybe_unused]] const int64_t capacity = fo.capacity;
  while (position < length && written <= last_start) {
#if defined(__SSE2__)
    // A run of bytes that are written as themselves, blanks between them, and
    // that all fit on the line, is copied as it is: each blank in it is followed
    // by another byte of the run, so it is written as itself, and no byte of it
    // brings the line to the limit. The run ends at its last literal, so that a
    // blank at its end is left to be held back; at most `run_width` bytes are
    // copied, all `run_width` stored.
    if (kRuns && plain_bytes >= 8 && pending == 0 && length - position >= run_width &&
        written + run_width <= capacity) {
      uint64_t masks;
#if defined(ZRV_X86_KERNELS)
      if (run_width == 32) {
        masks = PlainMasksAvx2(data + position);
      } else
#endif
      {
        masks = PlainMasksSse2(data + position);
      }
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
#endif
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

#if defined(__SSE2__)
// The decoder's fast path: from `i` on, 16 bytes at a time, copies the bytes that
// stand for themselves and decodes every "=" with two hex digits. It stops at a
// line break, at any other "=" and when fewer than 32 bytes are left, all left to
// the general path. The "=" of a block are taken from a bit mask, so that the
// plain runs between them, short and of random lengths in the encoder's output,
// cost one 16-byte copy each and no branch per byte. A valid escape's digits are
// never "=", so clearing the lowest bit of the mask moves on to the next escape.
// Returns the new output cursor.
unsigned char* DecodeFastRunSse2(const unsigned char* data, uint32_t length, uint32_t& i,
                                 unsigned char* out) {
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  uint32_t k = i;
  while (length - k >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
    const auto breaks = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    // Only the bytes before the block's first line break are taken here.
    const uint32_t limit = breaks != 0 ? static_cast<uint32_t>(__builtin_ctz(breaks)) : 16;
    uint32_t escapes =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals))) & ((1u << limit) - 1);
    uint32_t p = 0;  // the block's bytes before p are consumed
    bool stopped = false;
    while (escapes != 0) {
      const auto at = static_cast<uint32_t>(__builtin_ctz(escapes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k + p)));
      out += at - p;
      const uint32_t high = kHexDigitValues[data[k + at + 1]];
      const uint32_t low = kHexDigitValues[data[k + at + 2]];
      if (((high | low) & kNotAHexDigit) != 0) {
        p = at;
        stopped = true;
        break;
      }
      *out++ = static_cast<unsigned char>((high << 4) | low);
      p = at + 3;
      escapes &= escapes - 1;
    }
    if (!stopped && p < limit) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k + p)));
      out += limit - p;
      p = limit;
    }
    k += p;
    if (stopped || limit < 16) break;
  }
  i = k;
  return out;
}
#endif

#if defined(ZRV_X86_KERNELS)
// For each 8-bit mask, the positions of its set bits in ascending order: the byte
// shuffle that packs the kept bytes of an 8-byte group to its front. The unused
// tail of an entry selects byte 0; whatever lands there is overwritten by the next
// group's store or lies past the output.
constexpr std::array<uint64_t, 256> MakePackShuffles() {
  std::array<uint64_t, 256> shuffles{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint64_t entry = 0;
    uint32_t slot = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      if ((m >> b) & 1) entry |= uint64_t{b} << (8 * slot++);
    }
    shuffles[m] = entry;
  }
  return shuffles;
}
constexpr std::array<uint64_t, 256> kPackShuffles = MakePackShuffles();
static_assert(kPackShuffles[0xFF] == 0x0706050403020100 && kPackShuffles[0x82] == 0x0701);

ZRV_TARGET_AVX2 inline uint64_t ByteMaskAvx2(__m256i v) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v))};
}

// The decoder's fast path for AVX2: from `i` on, 32 bytes at a time with no
// branch per piece, however dense its escapes, line breaks or broken escapes (it
// branches on the data only to copy a block of plain bytes as it is, and at a cut). Where a piece begins (any byte that is not the second or third byte of
// an "=" piece, nor the second byte of a two-byte line break) is told by bit masks
// over the block, so that every byte's fate is known at once:
//   "=" CR LF, "=" LF CR   soft break: nothing
//   "=" CR, "=" LF         soft break: nothing (the byte after them is not taken)
//   "=" x y, any other x   the byte that the hex digits x y spell, or nothing
//   CR LF, LF CR           one LF, written at the first byte
//   lone CR or LF          one LF
//   any other byte         itself
// and the kept bytes are packed together eight at a time through a shuffle table.
// The block is cut at the first piece whose extent depends on more than the bytes
// next to it, which the general path takes: "=" before a blank (it drops the rest
// of its line), "=" with another "=" among its next two bytes (which of them
// begins a piece depends on what came before), and a line break whose second byte
// could itself pair with the next one (CR LF CR: the first pairing wins). No piece
// before the cut reaches past it, as each of those is the earliest of its kind.
// Everything is left to the general path when fewer than 34 bytes are left (the
// last "=" of a block reads two bytes past it); a piece may end one or two bytes
// into the next block, which then starts with those bytes dropped. Returns the new
// output cursor; the stores reach at most 32 bytes past it, within bytes already
// read.
ZRV_TARGET_AVX2 unsigned char* DecodeFastRunAvx2(const unsigned char* data, uint32_t length, uint32_t& i,
                                                 unsigned char* out) {
  const __m256i equals = _mm256_set1_epi8('=');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i high_nibble = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i cr_to_lf = _mm256_set1_epi8('\r' ^ '\n');
  const __m256i second_group = _mm256_setr_epi64x(0, 0x0808080808080808, 0, 0x0808080808080808);
  uint32_t k = i;
  // The first bytes of the block that belong to the previous block's last piece.
  uint64_t carried = 0;
  while (length - k >= 34) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k));
    const __m256i eq = _mm256_cmpeq_epi8(v0, equals);
    const __m256i cr0 = _mm256_cmpeq_epi8(v0, cr);
    const __m256i lf0 = _mm256_cmpeq_epi8(v0, lf);
    const __m256i break0 = _mm256_or_si256(cr0, lf0);
    // A block of bytes that all stand for themselves is copied as it is: most of
    // a text's blocks, and of a noisy input's. One test for both conditions, not
    // two branches: `carried` alone is a coin toss where escapes are dense.
    const uint64_t e = ByteMaskAvx2(eq);
    const uint64_t b = ByteMaskAvx2(break0);
    if ((e | b | carried) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v0);
      out += 32;
      k += 32;
      continue;
    }
    // Bytes 1..32 and 2..33 of the block: what follows each byte, and the byte
    // after that.
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k + 2));
    __m256i digit1;
    __m256i digit2;
    const __m256i high = zrv::HexDigitValuesAvx2(v1, digit1);
    const __m256i low = zrv::HexDigitValuesAvx2(v2, digit2);
    // Both values are at most 15, so the 16-bit shift moves no bit across a byte.
    const __m256i decoded = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(high, 4), high_nibble), low);
    const __m256i cr1 = _mm256_cmpeq_epi8(v1, cr);
    const __m256i lf1 = _mm256_cmpeq_epi8(v1, lf);
    const __m256i cr2 = _mm256_cmpeq_epi8(v2, cr);
    const __m256i lf2 = _mm256_cmpeq_epi8(v2, lf);
    const __m256i break1 = _mm256_or_si256(cr1, lf1);
    // A line break byte followed by its partner, at the byte and at the next one.
    const __m256i pair0 = _mm256_or_si256(_mm256_and_si256(cr0, lf1), _mm256_and_si256(lf0, cr1));
    const __m256i pair1 = _mm256_or_si256(_mm256_and_si256(cr1, lf2), _mm256_and_si256(lf1, cr2));
    // The "=" pieces of three bytes: all but a soft break of two.
    const __m256i three = _mm256_andnot_si256(_mm256_andnot_si256(pair1, break1), eq);
    const __m256i escape = _mm256_and_si256(eq, _mm256_and_si256(digit1, digit2));
    const __m256i blank1 = _mm256_or_si256(_mm256_cmpeq_epi8(v1, space), _mm256_cmpeq_epi8(v1, tab));
    const __m256i unsure =
        _mm256_or_si256(blank1, _mm256_or_si256(_mm256_cmpeq_epi8(v1, equals), _mm256_cmpeq_epi8(v2, equals)));
    // Bit p of each mask stands for byte p of the block; bits 32 and 33 of the
    // shifted ones for the two bytes after it.
    const uint64_t trailing = (e << 1) | (ByteMaskAvx2(three) << 2) | carried;
    const uint64_t pairs = ByteMaskAvx2(pair0) & b & ~trailing;
    const uint64_t second = pairs << 1;
    const uint64_t odd = (ByteMaskAvx2(_mm256_and_si256(eq, unsure)) | (pairs & ByteMaskAvx2(pair1))) & 0xFFFFFFFF;
    const uint64_t dropped = trailing | second | (e & ~ByteMaskAvx2(escape));
    // The bytes before the first odd one; all of them when there is none.
    const uint64_t keep = ~dropped & (odd - 1) & ~odd & 0xFFFFFFFF;
    // Every line break that stays is written as LF (CR ^ 7 == LF).
    const __m256i values = _mm256_blendv_epi8(_mm256_xor_si256(v0, _mm256_and_si256(cr0, cr_to_lf)), decoded, eq);
    const __m256i shuffle = _mm256_add_epi8(
        _mm256_setr_epi64x(static_cast<int64_t>(kPackShuffles[keep & 0xFF]),
                           static_cast<int64_t>(kPackShuffles[(keep >> 8) & 0xFF]),
                           static_cast<int64_t>(kPackShuffles[(keep >> 16) & 0xFF]),
                           static_cast<int64_t>(kPackShuffles[(keep >> 24) & 0xFF])),
        second_group);
    const __m256i packed = _mm256_shuffle_epi8(values, shuffle);
    const __m128i front = _mm256_castsi256_si128(packed);
    const __m128i back = _mm256_extracti128_si256(packed, 1);
    // Unaligned 8-byte stores of each half (movhps, not a store through double*,
    // which would claim an alignment the output does not have).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), front);
    out += __builtin_popcountll(keep & 0xFF);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(front));
    out += __builtin_popcountll(keep & 0xFF00);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), back);
    out += __builtin_popcountll(keep & 0xFF0000);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(back));
    out += __builtin_popcountll(keep & 0xFF000000);
    if (odd != 0) {
      i = k + static_cast<uint32_t>(__builtin_ctzll(odd));
      return out;
    }
    carried = (trailing | second) >> 32;
    k += 32;
  }
  i = k + static_cast<uint32_t>(carried > 1 ? 2 : carried);
  return out;
}
#endif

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
  const uint32_t width = PlainRunWidth();
  uint32_t chunk_end = 0;
  bool text = false;
  while (fi.position < fi.length && fo.handle != nullptr) {
    if (fi.position >= chunk_end) {
      chunk_end = fi.length - fi.position > kTextChunk ? fi.position + kTextChunk : fi.length;
      text = LooksLikeText(fi.data + fi.position, chunk_end - fi.position, width);
    }
    if (text) {
      EncodeFastRun<true>(width, chunk_end);
    } else {
      EncodeFastRun<false>(0, chunk_end);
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
#if defined(ZRV_X86_KERNELS)
  const bool wide = zrv::AtLeast(zrv::CpuLevel::kAvx2);
#endif
#if defined(__SSE2__)
  const bool vector = zrv::AtLeast(zrv::CpuLevel::kSse2);
#endif
  while (i < length) {
#if defined(ZRV_X86_KERNELS)
    if (wide) {
      out = DecodeFastRunAvx2(data, length, i, out);
      if (i == length) break;
    } else
#endif
#if defined(__SSE2__)
    if (vector) {
      out = DecodeFastRunSse2(data, length, i, out);
      if (i == length) break;
    }
#endif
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
