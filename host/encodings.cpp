// Conversions between the seven encodings the runtime knows, through ICU, with fast
// paths of the runtime's own among UTF-8, UTF-16 and ASCII for well-formed text,
// and tables taken from ICU for the single-byte encodings into the Unicode forms
// and ASCII.
//
// Every conversion reads the source as UTF-16 and encodes that in the target,
// also when both are the same encoding, so a string that is not valid in its own
// encoding comes back repaired. The substitutions are the runtime's own, installed
// as converter callbacks rather than left to converter defaults (some single-byte
// converters would substitute U+001A): an invalid sequence in the source becomes
// U+FFFD, and a character the target cannot hold becomes "?". The fast paths give
// the same bytes as ICU: they take only well-formed sources, whose conversion has
// one right answer, and leave any other source to ICU whole; the tables hold ICU's
// own answer for each byte. UTF-16 and UTF-32 are
// in machine byte order with no byte-order mark added or removed: U+FEFF is an
// ordinary character. Raw bytes (EncodingNone) read as Mac OS Roman text.

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include "cpu_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "host.h"
#include "large_bytes.h"
#include "lowlevel/pages.h"
#include "lowlevel/utf8_sequence.h"
#include "runtime_internal.h"

namespace zrv::host {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

struct EncodingInfo {
  uint32_t id;
  const char* name;      // as zrv prints it
  const char* icu_name;  // the ICU converter that reads and writes it
  int32_t max_bytes_per_unit;  // the most bytes one UTF-16 unit can become
};

constexpr std::array<EncodingInfo, 7> kEncodings = {{
    {EncodingUTF8, "UTF8", "UTF-8", 3},
    {EncodingUTF16, "UTF16", kLittleEndian ? "UTF-16LE" : "UTF-16BE", 2},
    {EncodingUTF32, "UTF32", kLittleEndian ? "UTF-32LE" : "UTF-32BE", 4},
    {EncodingASCII, "ASCII", "US-ASCII", 1},
    {EncodingMacRoman, "MacRoman", "macintosh", 1},
    {EncodingWindowsLatin1, "WindowsLatin1", "windows-1252", 1},
    // Raw bytes carry no encoding; when they must be read as text they read as
    // Mac OS Roman, the platform's default.
    {EncodingNone, "None", "macintosh", 1},
}};

std::optional<size_t> IndexOf(uint32_t encoding) {
  for (size_t i = 0; i < kEncodings.size(); ++i) {
    if (kEncodings[i].id == encoding) return i;
  }
  return std::nullopt;
}

bool IsSubstitutionReason(UConverterCallbackReason reason) {
  return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

void WriteReplacementCharacter(const void* /*context*/, UConverterToUnicodeArgs* args,
                               const char* /*bytes*/, int32_t /*length*/,
                               UConverterCallbackReason reason, UErrorCode* error) {
  if (!IsSubstitutionReason(reason)) return;
  static constexpr UChar kReplacement[] = {0xFFFD};
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, error);
}

void WriteQuestionMark(const void* /*context*/, UConverterFromUnicodeArgs* args,
                       const UChar* /*units*/, int32_t /*length*/, UChar32 /*code_point*/,
                       UConverterCallbackReason reason, UErrorCode* error) {
  if (!IsSubstitutionReason(reason)) return;
  // Written as a character through the converter itself, so a UTF-16 or UTF-32
  // target gets "?" in its own code units.
  static constexpr UChar kQuestionMark[] = {0x3F};
  const UChar* source = kQuestionMark;
  *error = U_ZERO_ERROR;
  ucnv_cbFromUWriteUChars(args, &source, kQuestionMark + 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Scratch buffers up to this size stay between conversions: the benchmarks'
// inputs of 16 MiB, and the pieces of any conversion, fit.
constexpr size_t kKeptScratchBytes = size_t{64} << 20;

// A scratch buffer that only grows; conversions are on the benchmarks' path, so the
// buffers are kept between calls instead of being allocated for each.
template <typename T>
class Scratch {
 public:
  // Room for `count` items, what the buffer held before not kept.
  T* Reserve(size_t count) { return Grow(count, 0); }
  // Frees a buffer grown past kKeptScratchBytes: one large conversion must not
  // hold its memory for the rest of the process.
  void Trim() {
    if (capacity_ * sizeof(T) > kKeptScratchBytes) {
      data_.reset();
      capacity_ = 0;
    }
  }
  T* data() const { return data_.get(); }
  // Room for `count` items whose first `kept` (at most the current capacity) stay as
  // they are.
  size_t bytes() const { return capacity_ * sizeof(T); }
  size_t most_bytes() const { return most_bytes_; }
  T* Grow(size_t count, size_t kept) {
    if (count > capacity_) {
      std::unique_ptr<T[]> larger = std::make_unique_for_overwrite<T[]>(count);
      if (kept > 0) std::memcpy(larger.get(), data_.get(), kept * sizeof(T));
      data_ = std::move(larger);
      capacity_ = count;
      most_bytes_ = std::max(most_bytes_, bytes());
      AdviseHugePages();
    }
    return data_.get();
  }

 private:
  // A buffer of a large conversion is written once from end to end; faulting it in
  // 4 KiB at a time would cost more than the conversion. Advice only.
  void AdviseHugePages() { lowlevel::AdviseHugePages(data_.get(), capacity_ * sizeof(T)); }

  std::unique_ptr<T[]> data_;
  size_t capacity_ = 0;
  size_t most_bytes_ = 0;  // the largest the buffer ever was
};

// One opened converter per encoding, opened on first use and kept for the process.
class Converters {
 public:
  UConverter* Get(size_t index) {
    if (!converters_[index]) {
      UErrorCode error = U_ZERO_ERROR;
      ConverterPtr converter(ucnv_open(kEncodings[index].icu_name, &error));
      if (U_FAILURE(error)) return nullptr;
      ucnv_setToUCallBack(converter.get(), WriteReplacementCharacter, nullptr, nullptr, nullptr,
                          &error);
      ucnv_setFromUCallBack(converter.get(), WriteQuestionMark, nullptr, nullptr, nullptr,
                            &error);
      if (U_FAILURE(error)) return nullptr;
      converters_[index] = std::move(converter);
    }
    return converters_[index].get();
  }

  Scratch<UChar> units;
  Scratch<char> bytes;

 private:
  std::array<ConverterPtr, kEncodings.size()> converters_;
};

Converters& TheConverters() {
  static Converters* converters = new Converters;  // outlives every static StringRef
  return *converters;
}

// ICU's converters take at most 2^30 - 1 UTF-16 units and 2^31 - 1 bytes on either
// side of one call, and its whole-string functions fail beyond that, so a string of
// 1 GiB would not convert in one go although its result fits. Conversions therefore
// run in pieces: the source is fed and the output taken a piece at a time, and the
// converter carries whatever a piece cuts through (a surrogate pair, a byte
// sequence) into the next. A piece is far below ICU's bound, so every string longer
// than one piece takes the very path the largest ones take.
constexpr size_t kPieceUnits = size_t{1} << 20;
constexpr size_t kPieceBytes = size_t{4} << 20;
// A result longer than this is no host string.
constexpr size_t kMaxResultBytes = INT32_MAX;

// `bytes` decoded by `decoder` and encoded by `encoder` into `bytes_out`; the byte
// count, or nullopt when ICU fails or the result would pass kMaxResultBytes. The
// text passes through UTF-16 a piece at a time, in `pivot`: the decoder fills the
// piece, the encoder empties it, and the converters carry whatever a piece cuts
// through into the next, so no string's whole UTF-16 form is ever held. No source
// byte gives more than one unit, so the output starts at the most that many units
// can become (held to the result bound, so a huge text reserves no more than a
// host string can hold; room that is never written is never touched) and grows
// only past that guess.
std::optional<size_t> ConvertInPieces(UConverter* decoder, UConverter* encoder, std::string_view bytes,
                                      size_t max_bytes_per_unit, Scratch<UChar>& pivot, Scratch<char>& bytes_out) {
  ucnv_resetToUnicode(decoder);
  ucnv_resetFromUnicode(encoder);
  const char* source = bytes.data();
  const char* const source_end = source + bytes.size();
  UChar* const pivot_begin = pivot.Reserve(kPieceUnits);
  size_t capacity = bytes.size() > (kMaxResultBytes - 16) / max_bytes_per_unit
                        ? kMaxResultBytes
                        : bytes.size() * max_bytes_per_unit + 16;
  char* begin = bytes_out.Reserve(capacity);
  size_t written = 0;
  for (;;) {
    UChar* pivot_end = pivot_begin;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(decoder, &pivot_end, pivot_begin + kPieceUnits, &source, source_end, nullptr,
                   /*flush=*/true, &error);
    // A full piece leaves more to decode; anything else ends the text.
    const bool last = error != U_BUFFER_OVERFLOW_ERROR;
    if (last && U_FAILURE(error)) return std::nullopt;
    const UChar* units = pivot_begin;
    for (;;) {
      if (written == capacity) {
        if (capacity == kMaxResultBytes) return std::nullopt;
        capacity = std::min(capacity + capacity / 2 + 16, kMaxResultBytes);
        begin = bytes_out.Grow(capacity, written);
      }
      char* target = begin + written;
      char* const target_end = target + std::min(capacity - written, kPieceBytes);
      error = U_ZERO_ERROR;
      ucnv_fromUnicode(encoder, &target, target_end, &units, pivot_end, nullptr, /*flush=*/last, &error);
      written = static_cast<size_t>(target - begin);
      if (error == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(error)) return std::nullopt;
      break;
    }
    if (last) return written;
  }
}

// --- Fast paths among UTF-8, UTF-16 and ASCII ---
//
// Text between UTF-8 and UTF-16 is what the runtime converts most, on its way into
// and out of plug-in calls, and ICU's general converters are slow at it. These
// functions convert only well-formed input; at the first malformed sequence they
// give up, and the whole string goes through ICU, so that every substitution stays
// exactly ICU's (how many U+FFFD a broken sequence gives is ICU's own rule). ASCII
// runs go a block at a time; so does UTF-16 without surrogates on its way to UTF-8.
// Other characters go one at a time.

#if defined(__SSE2__)
constexpr size_t kBlock = 16;  // bytes of UTF-8, or 8 units of UTF-16, per step
#else
constexpr size_t kBlock = 8;
#endif

// Stores one UTF-16 unit at `at`. The output may be a host string's content, which
// starts one byte into its block, so a unit is stored without assuming alignment.
inline void StoreUnit(char16_t* at, char32_t unit) {
  const auto u = static_cast<char16_t>(unit);
  std::memcpy(at, &u, sizeof u);
}

// Bit i set when byte i of the block at `p` is not ASCII.
inline uint32_t NonAsciiBytes(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint32_t>(_mm_movemask_epi8(block));
#else
  uint32_t mask = 0;
  for (size_t i = 0; i < kBlock; ++i) mask |= static_cast<uint32_t>(p[i] >> 7) << i;
  return mask;
#endif
}

// Stores the block at `p` widened to UTF-16 units at `out`, ASCII or not; the caller
// keeps only the ASCII prefix.
inline void WidenBlock(const unsigned char* p, char16_t* out) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
#else
  for (size_t i = 0; i < kBlock; ++i) StoreUnit(out + i, p[i]);
#endif
}

// Decodes the sequence of two to four bytes that starts at `p` (a byte of 0x80 or
// more) into `code_point`. Returns its length, or 0 when it is not well-formed
// (lowlevel/utf8_sequence.h): the plug-in reads UTF-8 the same way.
inline size_t DecodeSequence(const unsigned char* p, const unsigned char* end, char32_t& code_point) {
  uint32_t code = 0;
  const size_t length = lowlevel::ReadUtf8Sequence(p, static_cast<size_t>(end - p), code);
  code_point = code;
  return length;
}

// UTF-8 (or ASCII) bytes to UTF-16 units at `out`, which has room for one unit per
// byte: no sequence gives more units than bytes, which also keeps every block store
// inside that room. Returns the unit count, or nullopt for malformed input.
std::optional<size_t> Utf16FromUtf8(std::string_view bytes, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  char16_t* o = out;
  while (p != end) {
    if (static_cast<size_t>(end - p) >= kBlock) {
      const uint32_t non_ascii = NonAsciiBytes(p);
      WidenBlock(p, o);
      if (non_ascii == 0) {
        p += kBlock;
        o += kBlock;
        continue;
      }
      const auto ascii = static_cast<size_t>(std::countr_zero(non_ascii));
      p += ascii;
      o += ascii;
    } else if (*p < 0x80) {
      StoreUnit(o++, *p++);
      continue;
    }
    // A run of non-ASCII characters, up to the next ASCII byte.
    do {
      char32_t code_point;
      const size_t length = DecodeSequence(p, end, code_point);
      if (length == 0) return std::nullopt;
      p += length;
      if (code_point < 0x10000) {
        StoreUnit(o++, code_point);
      } else {
        code_point -= 0x10000;
        StoreUnit(o++, 0xD800 | (code_point >> 10));
        StoreUnit(o++, 0xDC00 | (code_point & 0x3FF));
      }
    } while (p != end && *p >= 0x80);
  }
  return static_cast<size_t>(o - out);
}

// Whether `bytes` is well-formed UTF-8; `ascii_only` admits nothing beyond 0x7F.
bool IsWellFormed(std::string_view bytes, bool ascii_only) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p != end) {
    if (static_cast<size_t>(end - p) >= kBlock) {
      const uint32_t non_ascii = NonAsciiBytes(p);
      if (non_ascii == 0) {
        p += kBlock;
        continue;
      }
      p += std::countr_zero(non_ascii);
    } else if (*p < 0x80) {
      ++p;
      continue;
    }
    if (ascii_only) return false;
    do {
      char32_t code_point;
      const size_t length = DecodeSequence(p, end, code_point);
      if (length == 0) return false;
      p += length;
    } while (p != end && *p >= 0x80);
  }
  return true;
}

constexpr size_t kUnitBlock = kBlock / 2;  // UTF-16 units per step

// UTF-16 units in machine byte order, read from bytes that need not be aligned.
class Utf16Units {
 public:
  explicit Utf16Units(std::string_view bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), count_(bytes.size() / 2) {}
  size_t count() const { return count_; }
  char16_t operator[](size_t i) const {
    char16_t unit;
    std::memcpy(&unit, p_ + 2 * i, sizeof unit);
    return unit;
  }
  // Bit pair 2k-2k+1 set when unit k of the block at unit `i` is not ASCII.
  uint32_t NonAsciiUnits(size_t i) const {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 2 * i));
    const __m128i high = _mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xFF80)));
    const __m128i ascii = _mm_cmpeq_epi16(high, _mm_setzero_si128());
    return ~static_cast<uint32_t>(_mm_movemask_epi8(ascii)) & 0xFFFF;
#else
    uint32_t mask = 0;
    for (size_t k = 0; k < kBlock / 2; ++k) {
      if ((*this)[i + k] >= 0x80) mask |= 3u << (2 * k);
    }
    return mask;
#endif
  }
  // Stores the block at unit `i` narrowed to bytes at `out`, ASCII or not; the caller
  // keeps only the ASCII prefix.
  void NarrowBlock(size_t i, unsigned char* out) const {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 2 * i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
#else
    for (size_t k = 0; k < kBlock / 2; ++k) out[k] = static_cast<unsigned char>((*this)[i + k]);
#endif
  }
  // Writes the UTF-8 of the block at unit `i` at `out` and moves past it, unless the
  // block holds a surrogate (then false, and nothing is counted as written). Each
  // unit's one to three bytes are worked out side by side for the whole block; the
  // stores are then a fixed run with no branch on the lengths, which in mixed text
  // follow no pattern a branch predictor could learn. Every unit stores four bytes,
  // so `out` needs one byte of room past three per unit.
  bool EncodeBlock(size_t i, unsigned char*& out) const {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 2 * i));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i surrogate = _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)));
    if (_mm_movemask_epi8(surrogate) != 0) return false;
    const __m128i one_byte = _mm_cmpeq_epi16(
        _mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m128i up_to_two = _mm_cmpeq_epi16(top, zero);
    const __m128i x3f = _mm_set1_epi16(0x3F);
    const __m128i x80 = _mm_set1_epi16(0x80);
    const __m128i lead_of_two = _mm_or_si128(_mm_set1_epi16(0xC0), _mm_srli_epi16(block, 6));
    const __m128i lead_of_three = _mm_or_si128(_mm_set1_epi16(0xE0), _mm_srli_epi16(block, 12));
    const __m128i first = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(one_byte, block),
                     _mm_and_si128(_mm_andnot_si128(one_byte, up_to_two), lead_of_two)),
        _mm_andnot_si128(up_to_two, lead_of_three));
    const __m128i last = _mm_or_si128(x80, _mm_and_si128(block, x3f));
    const __m128i middle = _mm_or_si128(x80, _mm_and_si128(_mm_srli_epi16(block, 6), x3f));
    const __m128i second =
        _mm_or_si128(_mm_and_si128(up_to_two, last), _mm_andnot_si128(up_to_two, middle));
    // Per unit a 32-bit word of its bytes in memory order (SSE2 means little-endian).
    const __m128i first_two = _mm_or_si128(first, _mm_slli_epi16(second, 8));
    alignas(16) uint32_t words[kUnitBlock];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(first_two, last));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_unpackhi_epi16(first_two, last));
    // Two mask bits per unit: set for one byte, and for at most two.
    const auto one_mask = static_cast<uint32_t>(_mm_movemask_epi8(one_byte));
    const auto two_mask = static_cast<uint32_t>(_mm_movemask_epi8(up_to_two));
    unsigned char* o = out;
    for (uint32_t k = 0; k < kUnitBlock; ++k) {
      std::memcpy(o, &words[k], sizeof words[k]);
      o += 3 - ((one_mask >> (2 * k)) & 1) - ((two_mask >> (2 * k)) & 1);
    }
    out = o;
    return true;
#else
    static_cast<void>(i);
    static_cast<void>(out);
    return false;
#endif
  }

 private:
  const unsigned char* p_;
  size_t count_;
};

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 to UTF-8 bytes at `out`, which has room for three bytes per unit (a pair
// of units gives four) and `kBlock` more. Returns the byte count, or nullopt for an odd byte or an
// unpaired surrogate.
std::optional<size_t> Utf8FromUtf16(std::string_view bytes, unsigned char* out) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const Utf16Units units(bytes);
  const size_t n = units.count();
  unsigned char* o = out;
  size_t i = 0;
  while (i != n) {
    if (n - i >= kUnitBlock) {
      const uint32_t non_ascii = units.NonAsciiUnits(i);
      units.NarrowBlock(i, o);
      if (non_ascii == 0) {
        i += kUnitBlock;
        o += kUnitBlock;
        continue;
      }
      if (units.EncodeBlock(i, o)) {
        i += kUnitBlock;
        continue;
      }
      const auto ascii = static_cast<size_t>(std::countr_zero(non_ascii)) / 2;
      i += ascii;
      o += ascii;
    } else if (units[i] < 0x80) {
      *o++ = static_cast<unsigned char>(units[i++]);
      continue;
    }
    // A run of non-ASCII units, up to the next ASCII one.
    do {
      const char16_t unit = units[i];
      if (unit < 0x800) {
        *o++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
        *o++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        ++i;
      } else if (IsHighSurrogate(unit) && i + 1 != n && IsLowSurrogate(units[i + 1])) {
        const char32_t code_point =
            0x10000 + ((char32_t{unit} - 0xD800) << 10 | (char32_t{units[i + 1]} - 0xDC00));
        *o++ = static_cast<unsigned char>(0xF0 | (code_point >> 18));
        *o++ = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        i += 2;
      } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
        return std::nullopt;
      } else {
        *o++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
        *o++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        ++i;
      }
    } while (i != n && units[i] >= 0x80);
  }
  return static_cast<size_t>(o - out);
}

// Whether `bytes` is UTF-16 with every surrogate paired.
bool IsWellFormedUtf16(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return false;
  const Utf16Units units(bytes);
  const size_t n = units.count();
  for (size_t i = 0; i != n; ++i) {
    const char16_t unit = units[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (!IsHighSurrogate(unit) || i + 1 == n || !IsLowSurrogate(units[i + 1])) return false;
    ++i;
  }
  return true;
}

// --- AVX2 kernels for mixed text ---
//
// Text that mixes Latin, Greek and other scripts with ASCII is mostly one- to
// three-byte characters, which the paths above take one at a time. These kernels
// take them a block at a time, for CPUs with AVX2 (chosen at run time: the host is
// built for baseline x86-64, or SSE2 x86). Each kernel either handles a prefix of its block in
// full or handles none of it; what it leaves (four-byte characters, surrogate pairs,
// and anything malformed) goes through the checked per-character code above, which
// still sends a malformed string to ICU whole. Positions are compacted with
// shuffles looked up by a mask, so no store depends on a branch.

#if defined(ZRV_HOST_X86_KERNELS) && defined(__GNUC__)
#define ZRV_HOST_AVX2_KERNELS 1

using ShuffleTable = std::array<std::array<uint8_t, 16>, 256>;

// For each 8-bit mask, the shuffle that moves the 16-bit elements whose bits are set
// to the front, in order.
constexpr ShuffleTable MakeUnitCompaction() {
  ShuffleTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned o = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if (((mask >> k) & 1) == 0) continue;
      table[mask][o++] = static_cast<uint8_t>(2 * k);
      table[mask][o++] = static_cast<uint8_t>(2 * k + 1);
    }
    while (o < 16) table[mask][o++] = 0x80;
  }
  return table;
}
alignas(64) constexpr ShuffleTable kUnitCompaction = MakeUnitCompaction();

// For four units whose UTF-8 forms sit in 32-bit words, with each unit's length less
// one in two bits of the index, the shuffle that packs their bytes together.
constexpr ShuffleTable MakeByteCompaction() {
  ShuffleTable table{};
  for (unsigned code = 0; code < 256; ++code) {
    unsigned o = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned extra = (code >> (2 * k)) & 3;
      for (unsigned b = 0; b <= extra && b < 3; ++b) table[code][o++] = static_cast<uint8_t>(4 * k + b);
    }
    while (o < 16) table[code][o++] = 0x80;
  }
  return table;
}
constexpr std::array<uint8_t, 256> MakeByteCompactionLengths() {
  std::array<uint8_t, 256> lengths{};
  for (unsigned code = 0; code < 256; ++code) {
    unsigned length = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned extra = (code >> (2 * k)) & 3;
      length += extra < 3 ? extra + 1 : 3;
    }
    lengths[code] = static_cast<uint8_t>(length);
  }
  return lengths;
}
alignas(64) constexpr ShuffleTable kByteCompaction = MakeByteCompaction();
constexpr std::array<uint8_t, 256> kByteCompactionLengths = MakeByteCompactionLengths();

// For eight units whose UTF-8 forms (one or two bytes) sit in 16-bit words, with
// bit k of the index set when unit k takes two bytes, the shuffle that packs them.
constexpr ShuffleTable MakePairCompaction() {
  ShuffleTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned o = 0;
    for (unsigned k = 0; k < 8; ++k) {
      table[mask][o++] = static_cast<uint8_t>(2 * k);
      if (((mask >> k) & 1) != 0) table[mask][o++] = static_cast<uint8_t>(2 * k + 1);
    }
    while (o < 16) table[mask][o++] = 0x80;
  }
  return table;
}
alignas(64) constexpr ShuffleTable kPairCompaction = MakePairCompaction();

ZRV_HOST_TARGET_AVX2 inline __m128i LoadShuffle(const ShuffleTable& table, uint32_t index) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(table[index].data()));
}

// The UTF-16 of 16 bytes of UTF-8 whose leads are `is_two` and `is_three`, read
// with the bytes after them (`b1`, `b2`) as if every byte began a character, and
// whether a three-byte form among the first `length` is overlong or a surrogate.
struct Candidates {
  __m256i value;
  __m256i bad;
};
ZRV_HOST_TARGET_AVX2 inline Candidates CandidatesOf(__m128i b0, __m128i b1, __m128i b2, __m128i lead2,
                                        __m128i lead3, __m256i prefix) {
  const __m256i v0 = _mm256_cvtepu8_epi16(b0);
  const __m256i v1 = _mm256_cvtepu8_epi16(b1);
  const __m256i v2 = _mm256_cvtepu8_epi16(b2);
  const __m256i x3f = _mm256_set1_epi16(0x3F);
  const __m256i two = _mm256_or_si256(
      _mm256_slli_epi16(_mm256_and_si256(v0, _mm256_set1_epi16(0x1F)), 6), _mm256_and_si256(v1, x3f));
  const __m256i three = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(v0, 12), _mm256_slli_epi16(_mm256_and_si256(v1, x3f), 6)),
      _mm256_and_si256(v2, x3f));
  const __m256i is_two = _mm256_cvtepi8_epi16(lead2);
  const __m256i is_three = _mm256_cvtepi8_epi16(lead3);
  const __m256i top = _mm256_and_si256(three, _mm256_set1_epi16(static_cast<short>(0xF800)));
  const __m256i bad = _mm256_or_si256(
      _mm256_cmpeq_epi16(top, _mm256_setzero_si256()),
      _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800))));
  return {_mm256_blendv_epi8(_mm256_blendv_epi8(v0, two, is_two), three, is_three),
          _mm256_and_si256(bad, _mm256_and_si256(is_three, prefix))};
}

// Stores the 16 candidates whose bits are set in `starts` at `o`, in order, and moves
// `o` past them; stores 16 units whatever the count.
ZRV_HOST_TARGET_AVX2 inline void StoreStarts(__m256i value, uint32_t starts, char16_t*& o) {
  const uint32_t low = starts & 0xFF;
  const uint32_t high = (starts >> 8) & 0xFF;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                   _mm_shuffle_epi8(_mm256_castsi256_si128(value), LoadShuffle(kUnitCompaction, low)));
  o += std::popcount(low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                   _mm_shuffle_epi8(_mm256_extracti128_si256(value, 1), LoadShuffle(kUnitCompaction, high)));
  o += std::popcount(high);
}

// Decodes the longest prefix of the 32 bytes at `p` made of whole one- to
// three-byte characters, up to the first byte that is neither (a four-byte lead, or
// a byte no well-formed text has there), and moves `o` past its units. Returns the
// bytes decoded, or 0 when that prefix is empty or not well-formed. Reads 34 bytes
// at `p`; stores 32 units at `o`, so room for one unit per byte read is enough. The
// prefix's length is worked out without branches: in mixed text it follows no
// pattern, and the next block's address waits on it.
ZRV_HOST_TARGET_AVX2 size_t DecodeBlockAvx2(const unsigned char* p, char16_t*& o) {
  const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  // Byte classes by signed comparison: 80-BF continue, C2-DF and E0-EF lead.
  const __m256i cont = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), b0);
  const __m256i lead2 = _mm256_and_si256(_mm256_cmpgt_epi8(b0, _mm256_set1_epi8(-63)),
                                         _mm256_cmpgt_epi8(_mm256_set1_epi8(-32), b0));
  const __m256i lead3 = _mm256_and_si256(_mm256_cmpgt_epi8(b0, _mm256_set1_epi8(-33)),
                                         _mm256_cmpgt_epi8(_mm256_set1_epi8(-16), b0));
  const uint64_t non_ascii = static_cast<uint32_t>(_mm256_movemask_epi8(b0));
  const uint64_t c = static_cast<uint32_t>(_mm256_movemask_epi8(cont));
  const uint64_t l2 = static_cast<uint32_t>(_mm256_movemask_epi8(lead2));
  const uint64_t l3 = static_cast<uint32_t>(_mm256_movemask_epi8(lead3));
  // The prefix ends before the first other byte, and before a sequence it cuts.
  const uint64_t other = non_ascii & ~(c | l2 | l3);
  const auto first_other = static_cast<unsigned>(std::countr_zero(other | uint64_t{1} << 32));
  const uint64_t before_other = (uint64_t{1} << first_other) - 1;
  const uint64_t cut = ((l2 | l3) & before_other & ~(before_other >> 1)) |
                       (l3 & before_other & ~(before_other >> 2));
  const auto length = static_cast<unsigned>(std::countr_zero(cut | uint64_t{1} << first_other));
  const uint64_t in_prefix = (uint64_t{1} << length) - 1;
  // Every continuation byte where a lead of the prefix calls for one, and nowhere
  // else; a lead whose sequence would run past the prefix fails this too.
  const uint64_t leads = (l2 | l3) & in_prefix;
  if (length == 0 || (c & in_prefix) != (leads << 1 | (l3 & in_prefix) << 2)) return 0;

  const __m256i position = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i limit = _mm256_set1_epi16(static_cast<short>(length));
  const Candidates low = CandidatesOf(
      _mm256_castsi256_si128(b0), _mm256_castsi256_si128(b1), _mm256_castsi256_si128(b2),
      _mm256_castsi256_si128(lead2), _mm256_castsi256_si128(lead3), _mm256_cmpgt_epi16(limit, position));
  const Candidates high = CandidatesOf(
      _mm256_extracti128_si256(b0, 1), _mm256_extracti128_si256(b1, 1), _mm256_extracti128_si256(b2, 1),
      _mm256_extracti128_si256(lead2, 1), _mm256_extracti128_si256(lead3, 1),
      _mm256_cmpgt_epi16(limit, _mm256_add_epi16(position, _mm256_set1_epi16(16))));
  // A three-byte form must be neither overlong nor a surrogate.
  if (!_mm256_testz_si256(_mm256_or_si256(low.bad, high.bad), _mm256_set1_epi8(-1))) return 0;
  const auto starts = static_cast<uint32_t>(~c & in_prefix);
  StoreStarts(low.value, starts, o);
  StoreStarts(high.value, starts >> 16, o);
  return length;
}

// Utf16FromUtf8 with the AVX2 kernel; the same contract and results.
ZRV_HOST_TARGET_AVX2 std::optional<size_t> Utf16FromUtf8Avx2(std::string_view bytes, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  char16_t* o = out;
  while (end - p >= 34) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (_mm256_movemask_epi8(block) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(block)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(block, 1)));
      p += 32;
      o += 32;
      continue;
    }
    const size_t used = DecodeBlockAvx2(p, o);
    p += used;
    // A block that ran to its end, or to a sequence its end cut, is followed by the
    // next block. One that stopped at a byte it does not take (a four-byte lead, or
    // a malformed byte) has that character decoded here at once, not by another
    // block call that would take none of it.
    if (used != 0 && *p < 0xF0) continue;
    if (*p < 0x80) {
      StoreUnit(o++, *p++);
      continue;
    }
    char32_t code_point;
    const size_t length = DecodeSequence(p, end, code_point);
    if (length == 0) return std::nullopt;
    p += length;
    if (code_point < 0x10000) {
      StoreUnit(o++, code_point);
    } else {
      code_point -= 0x10000;
      StoreUnit(o++, 0xD800 | (code_point >> 10));
      StoreUnit(o++, 0xDC00 | (code_point & 0x3FF));
    }
  }
  const std::optional<size_t> rest =
      Utf16FromUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)), o);
  if (!rest) return std::nullopt;
  return static_cast<size_t>(o - out) + *rest;
}

// Utf8FromUtf16 with the AVX2 kernel; the same contract and results.
ZRV_HOST_TARGET_AVX2 std::optional<size_t> Utf8FromUtf16Avx2(std::string_view bytes, unsigned char* out) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size() / 2;
  unsigned char* o = out;
  size_t i = 0;
  while (n - i >= 16) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    const __m256i zero = _mm256_setzero_si256();
    if (_mm256_testz_si256(block, _mm256_set1_epi16(static_cast<short>(0xFF80)))) {
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(block, block), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
      i += 16;
      o += 16;
      continue;
    }
    const __m256i top = _mm256_and_si256(block, _mm256_set1_epi16(static_cast<short>(0xF800)));
    if (_mm256_testz_si256(top, top)) {
      // Only one- and two-byte forms (Latin, Greek, Cyrillic and the like among
      // ASCII): each unit's bytes in a 16-bit word, packed eight units at a time.
      const __m256i ascii = _mm256_cmpeq_epi16(
          _mm256_and_si256(block, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
      const __m256i lead = _mm256_or_si256(_mm256_set1_epi16(0xC0), _mm256_srli_epi16(block, 6));
      const __m256i trail = _mm256_or_si256(_mm256_set1_epi16(0x80), _mm256_and_si256(block, _mm256_set1_epi16(0x3F)));
      const __m256i words = _mm256_blendv_epi8(_mm256_or_si256(lead, _mm256_slli_epi16(trail, 8)), block, ascii);
      // Bits 0-7: units 0-7 take two bytes; bits 16-23: units 8-15.
      const auto pairs = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, zero)));
      const uint32_t low = pairs & 0xFF;
      const uint32_t high = (pairs >> 16) & 0xFF;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                       _mm_shuffle_epi8(_mm256_castsi256_si128(words), LoadShuffle(kPairCompaction, low)));
      o += 8 + std::popcount(low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                       _mm_shuffle_epi8(_mm256_extracti128_si256(words, 1), LoadShuffle(kPairCompaction, high)));
      o += 8 + std::popcount(high);
      i += 16;
      continue;
    }
    const auto surrogates = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)))));
    // Each unit's one to three bytes in a 32-bit word, as in EncodeBlock.
    const __m256i one_byte =
        _mm256_cmpeq_epi16(_mm256_and_si256(block, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m256i up_to_two = _mm256_cmpeq_epi16(top, zero);
    const __m256i x3f = _mm256_set1_epi16(0x3F);
    const __m256i x80 = _mm256_set1_epi16(0x80);
    const __m256i lead_of_two = _mm256_or_si256(_mm256_set1_epi16(0xC0), _mm256_srli_epi16(block, 6));
    const __m256i lead_of_three = _mm256_or_si256(_mm256_set1_epi16(0xE0), _mm256_srli_epi16(block, 12));
    const __m256i first = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(one_byte, block),
                        _mm256_and_si256(_mm256_andnot_si256(one_byte, up_to_two), lead_of_two)),
        _mm256_andnot_si256(up_to_two, lead_of_three));
    const __m256i last = _mm256_or_si256(x80, _mm256_and_si256(block, x3f));
    const __m256i middle = _mm256_or_si256(x80, _mm256_and_si256(_mm256_srli_epi16(block, 6), x3f));
    const __m256i second =
        _mm256_or_si256(_mm256_and_si256(up_to_two, last), _mm256_andnot_si256(up_to_two, middle));
    const __m256i first_two = _mm256_or_si256(first, _mm256_slli_epi16(second, 8));
    // Units 0-3 and 8-11, and 4-7 and 12-15.
    const __m256i words_low = _mm256_unpacklo_epi16(first_two, last);
    const __m256i words_high = _mm256_unpackhi_epi16(first_two, last);
    // Two bits per unit, its length less one.
    const auto longer = ~static_cast<uint32_t>(_mm256_movemask_epi8(one_byte));
    const auto three_bytes = ~static_cast<uint32_t>(_mm256_movemask_epi8(up_to_two));
    const uint32_t codes = (longer & ~three_bytes & 0x55555555u) | (three_bytes & 0xAAAAAAAAu);
    const __m128i groups[4] = {_mm256_castsi256_si128(words_low), _mm256_castsi256_si128(words_high),
                               _mm256_extracti128_si256(words_low, 1), _mm256_extracti128_si256(words_high, 1)};
    unsigned char* const block_out = o;
    for (uint32_t g = 0; g < 4; ++g) {
      const uint32_t code = (codes >> (8 * g)) & 0xFF;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(groups[g], LoadShuffle(kByteCompaction, code)));
      o += kByteCompactionLengths[code];
    }
    if (surrogates == 0) {
      i += 16;
      continue;
    }
    // The units before the first surrogate stand (what the surrogates gave is
    // dropped); the surrogate must start a pair, which is encoded here.
    const auto before = static_cast<unsigned>(std::countr_zero(surrogates)) / 2;
    const uint32_t kept = (1u << (2 * before)) - 1;  // before < 16
    o = block_out + before + std::popcount(longer & kept & 0x55555555u) +
        std::popcount(three_bytes & kept & 0x55555555u);
    i += before;
    const auto unit = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
    if (!IsHighSurrogate(unit) || i + 1 == n) return std::nullopt;
    const auto next = static_cast<char16_t>(p[2 * i + 2] | p[2 * i + 3] << 8);
    if (!IsLowSurrogate(next)) return std::nullopt;
    const char32_t code_point = 0x10000 + ((char32_t{unit} - 0xD800) << 10 | (char32_t{next} - 0xDC00));
    *o++ = static_cast<unsigned char>(0xF0 | (code_point >> 18));
    *o++ = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    i += 2;
  }
  const std::optional<size_t> rest =
      Utf8FromUtf16(std::string_view(reinterpret_cast<const char*>(p + 2 * i), 2 * (n - i)), o);
  if (!rest) return std::nullopt;
  return static_cast<size_t>(o - out) + *rest;
}

#endif

bool IsUtf8Form(uint32_t encoding) { return encoding == EncodingUTF8 || encoding == EncodingASCII; }

// The conversion of `bytes` without ICU, or nullopt when this pair of encodings has
// no fast path or the source is not well-formed (then ICU converts it). ASCII is
// UTF-8 restricted to one byte per character, so an ASCII source or target only
// narrows which sources are taken. Sources so large that the result could pass the
// 32-bit length range go to ICU, which measures the result itself.
std::optional<std::string_view> ConvertWellFormed(Converters& converters, std::string_view bytes,
                                                  uint32_t from, uint32_t to) {
  if (bytes.size() > INT32_MAX / 2) return std::nullopt;
  const bool ascii_only = from == EncodingASCII || to == EncodingASCII;
  [[maybe_unused]] const bool avx2 = internal::ConversionLevelInUse() == Runtime::ConversionLevel::kAvx2;
  if (IsUtf8Form(from) && IsUtf8Form(to)) {
    if (!IsWellFormed(bytes, ascii_only)) return std::nullopt;
    return bytes;
  }
  if (IsUtf8Form(from) && to == EncodingUTF16) {
    if (ascii_only && !IsWellFormed(bytes, true)) return std::nullopt;
    char16_t* out = converters.units.Reserve(bytes.size());
#if defined(ZRV_HOST_AVX2_KERNELS)
    const std::optional<size_t> count =
        avx2 ? Utf16FromUtf8Avx2(bytes, out) : Utf16FromUtf8(bytes, out);
#else
    const std::optional<size_t> count = Utf16FromUtf8(bytes, out);
#endif
    if (!count) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(out), *count * sizeof(char16_t));
  }
  if (from == EncodingUTF16 && to == EncodingUTF8) {
    auto* out = reinterpret_cast<unsigned char*>(converters.bytes.Reserve(bytes.size() / 2 * 3 + kBlock));
#if defined(ZRV_HOST_AVX2_KERNELS)
    const std::optional<size_t> count =
        avx2 ? Utf8FromUtf16Avx2(bytes, out) : Utf8FromUtf16(bytes, out);
#else
    const std::optional<size_t> count = Utf8FromUtf16(bytes, out);
#endif
    if (!count) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(out), *count);
  }
  if (from == EncodingUTF16 && to == EncodingUTF16) {
    if (!IsWellFormedUtf16(bytes)) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

// --- Single-byte sources ---
//
// Each byte of Mac OS Roman, Windows Latin 1 or ASCII (and of raw bytes, read as
// Mac OS Roman) is one character, or one substitution, whatever bytes surround it,
// and each such character is one unit of the Basic Multilingual Plane, which UTF-8,
// UTF-16, UTF-32 and ASCII each write on their own. So the conversion of such a
// source into one of those four is a table of 256 entries, one per byte, and the
// table is ICU's own answer for each byte, asked once. The result is measured from
// the table first and written straight into its storage: no UTF-16 in between and
// no buffer grown by guesses.

struct ByteTable {
  bool usable = false;
  // Whether the bytes below 0x80 stand for themselves and their forms are the
  // byte (UTF-8, ASCII) or the byte widened (UTF-16, UTF-32).
  bool ascii_identity = false;
  // The bytes of every form when they are all as long; 0 when they differ.
  size_t width = 0;
  // Set when every byte from 0x80 up has the same one-byte form (ASCII's "?").
  bool one_replacement = false;
  unsigned char replacement = 0;
  std::array<uint8_t, 256> length{};
  alignas(64) std::array<std::array<unsigned char, 4>, 256> form{};
};

bool IsSingleByteSource(uint32_t encoding) {
  return encoding == EncodingMacRoman || encoding == EncodingNone || encoding == EncodingWindowsLatin1 ||
         encoding == EncodingASCII;
}

bool IsTableTarget(uint32_t encoding) {
  return encoding == EncodingUTF8 || encoding == EncodingUTF16 || encoding == EncodingUTF32 ||
         encoding == EncodingASCII;
}

// The table for one pair, taken from ICU byte by byte. Unusable when some byte
// does not give exactly one unit that is no surrogate, or a unit's form is longer
// than four bytes: then the pair goes through ICU whole.
ByteTable MakeByteTable(Converters& converters, size_t from_index, size_t to_index) {
  ByteTable table;
  UConverter* decoder = converters.Get(from_index);
  UConverter* encoder = converters.Get(to_index);
  if (decoder == nullptr || encoder == nullptr) return table;
  size_t common_width = 0;
  bool same_width = true;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const char* source = &byte;
    UChar units[4];
    UChar* unit_end = units;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_resetToUnicode(decoder);
    ucnv_toUnicode(decoder, &unit_end, units + 4, &source, &byte + 1, nullptr, /*flush=*/true, &error);
    if (U_FAILURE(error) || unit_end - units != 1 || (units[0] >= 0xD800 && units[0] <= 0xDFFF)) return table;
    const UChar* unit = units;
    char form[8];
    char* form_end = form;
    ucnv_resetFromUnicode(encoder);
    ucnv_fromUnicode(encoder, &form_end, form + sizeof form, &unit, units + 1, nullptr, /*flush=*/true, &error);
    const auto length = static_cast<size_t>(form_end - form);
    if (U_FAILURE(error) || length == 0 || length > 4) return table;
    std::memcpy(table.form[b].data(), form, length);
    table.length[b] = static_cast<uint8_t>(length);
    if (b == 0) common_width = length;
    same_width = same_width && length == common_width;
  }
  ucnv_resetToUnicode(decoder);
  ucnv_resetFromUnicode(encoder);
  table.width = same_width ? common_width : 0;
  // The form of an ASCII byte alone: the byte and then zeros, as long as the target's unit.
  table.ascii_identity = true;
  const size_t unit_bytes = kEncodings[to_index].id == EncodingUTF16   ? 2
                            : kEncodings[to_index].id == EncodingUTF32 ? 4
                                                                       : 1;
  for (unsigned b = 0; b < 0x80; ++b) {
    std::array<unsigned char, 4> own{};
    own[kLittleEndian ? 0 : unit_bytes - 1] = static_cast<unsigned char>(b);
    if (table.length[b] != unit_bytes || std::memcmp(table.form[b].data(), own.data(), unit_bytes) != 0) {
      table.ascii_identity = false;
    }
  }
  table.one_replacement = table.width == 1;
  table.replacement = table.form[0x80][0];
  for (unsigned b = 0x80; b < 256; ++b) {
    table.one_replacement = table.one_replacement && table.form[b][0] == table.replacement;
  }
  table.usable = true;
  return table;
}

// The table of a pair, made on first use and kept for the process; null for a
// pair that has none.
const ByteTable* TableFor(Converters& converters, uint32_t from, uint32_t to) {
  if (!IsSingleByteSource(from) || !IsTableTarget(to)) return nullptr;
  const std::optional<size_t> from_index = IndexOf(from);
  const std::optional<size_t> to_index = IndexOf(to);
  if (!from_index || !to_index) return nullptr;
  static std::array<std::unique_ptr<ByteTable>, kEncodings.size() * kEncodings.size()> tables;
  std::unique_ptr<ByteTable>& slot = tables[*from_index * kEncodings.size() + *to_index];
  if (!slot) slot = std::make_unique<ByteTable>(MakeByteTable(converters, *from_index, *to_index));
  return slot->usable ? slot.get() : nullptr;
}

// The bytes the table writes for `bytes`.
uint64_t MeasureThroughTable(const ByteTable& table, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (table.width != 0) return uint64_t{n} * table.width;
  uint64_t total[4] = {0, 0, 0, 0};
  size_t i = 0;
  if (table.ascii_identity && table.length[0] == 1) {
    // Only the bytes beyond ASCII add to the count of one byte per byte.
    total[0] = n;
    for (; i + kBlock <= n; i += kBlock) {
      if (NonAsciiBytes(p + i) == 0) continue;
      for (size_t k = 0; k < kBlock; k += 4) {
        total[0] += table.length[p[i + k]] - 1u;
        total[1] += table.length[p[i + k + 1]] - 1u;
        total[2] += table.length[p[i + k + 2]] - 1u;
        total[3] += table.length[p[i + k + 3]] - 1u;
      }
    }
    for (; i < n; ++i) total[0] += table.length[p[i]] - 1u;
    return total[0] + total[1] + total[2] + total[3];
  }
  for (; i + 4 <= n; i += 4) {
    total[0] += table.length[p[i]];
    total[1] += table.length[p[i + 1]];
    total[2] += table.length[p[i + 2]];
    total[3] += table.length[p[i + 3]];
  }
  for (; i < n; ++i) total[0] += table.length[p[i]];
  return total[0] + total[1] + total[2] + total[3];
}

// Writes the table's forms of `bytes` at `out`, which has room for what
// MeasureThroughTable counted and kDirectSlack bytes more (every byte stores four
// bytes, and a block of ASCII stores its whole widened block). Returns the bytes
// written.
size_t WriteThroughTable(const ByteTable& table, std::string_view bytes, unsigned char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  unsigned char* o = out;
  size_t i = 0;
#if defined(__SSE2__)
  const size_t unit_bytes = table.ascii_identity ? table.length[0] : 0;
  if (unit_bytes == 1 && table.one_replacement) {
    // ASCII from a single-byte source: each byte, or the one replacement.
    const __m128i replacement = _mm_set1_epi8(static_cast<char>(table.replacement));
    for (; i + 16 <= n; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i high = _mm_cmplt_epi8(block, _mm_setzero_si128());
      const __m128i mixed = _mm_or_si128(_mm_andnot_si128(high, block), _mm_and_si128(high, replacement));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), mixed);
    }
    o += i;
  } else if (unit_bytes != 0) {
    // Runs of ASCII a block at a time, stored widened to the target's unit; the
    // bytes beyond ASCII one at a time through the table.
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const auto non_ascii = static_cast<uint32_t>(_mm_movemask_epi8(block));
      if (unit_bytes == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
      } else {
        const __m128i low = _mm_unpacklo_epi8(block, zero);
        const __m128i high = _mm_unpackhi_epi8(block, zero);
        if (unit_bytes == 2) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), low);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), high);
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(low, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(low, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_unpacklo_epi16(high, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm_unpackhi_epi16(high, zero));
        }
      }
      if (non_ascii == 0) {
        i += 16;
        o += 16 * unit_bytes;
        continue;
      }
      const auto ascii = static_cast<size_t>(std::countr_zero(non_ascii));
      i += ascii;
      o += ascii * unit_bytes;
      do {
        std::memcpy(o, table.form[p[i]].data(), 4);
        o += table.length[p[i]];
        ++i;
      } while (i != n && p[i] >= 0x80);
    }
  }
#endif
  for (; i < n; ++i) {
    std::memcpy(o, table.form[p[i]].data(), 4);
    o += table.length[p[i]];
  }
  return static_cast<size_t>(o - out);
}

}  // namespace

std::string EncodingName(uint32_t encoding) {
  if (std::optional<size_t> index = IndexOf(encoding)) return kEncodings[*index].name;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(encoding));
  return text;
}

namespace internal {

// The AVX2 conversions where the cap allows them and the runtime's level
// (cpu_level.h: the processor, capped by ZRV_SIMD_LEVEL) includes AVX2.
Runtime::ConversionLevel ConversionLevelInUse() {
  if (ConversionLevelCap() == Runtime::ConversionLevel::kAvx2 && HostAtLeast(HostCpuLevel::kAvx2)) {
    return Runtime::ConversionLevel::kAvx2;
  }
  return Runtime::ConversionLevel::kPlain;
}

bool IsKnownEncoding(uint32_t encoding) { return IndexOf(encoding).has_value(); }

std::optional<std::string_view> ConvertBytes(std::string_view bytes, uint32_t from, uint32_t to) {
  const std::optional<size_t> from_index = IndexOf(from);
  const std::optional<size_t> to_index = IndexOf(to);
  if (!from_index || !to_index) return std::nullopt;
  // Converting to raw bytes is no text conversion: the stored bytes are kept as they
  // are and merely lose their encoding, which is what a program asks for when it
  // wants the bytes of a string.
  if (to == EncodingNone || bytes.empty()) return bytes;
  if (bytes.size() > INT32_MAX) return std::nullopt;

  Converters& converters = TheConverters();
  try {
    if (FastConversions()) {
      if (std::optional<std::string_view> done = ConvertWellFormed(converters, bytes, from, to)) {
        return done;
      }
    }
    UConverter* decoder = converters.Get(*from_index);
    UConverter* encoder = converters.Get(*to_index);
    if (decoder == nullptr || encoder == nullptr) return std::nullopt;
    const std::optional<size_t> byte_count =
        ConvertInPieces(decoder, encoder, bytes, static_cast<size_t>(kEncodings[*to_index].max_bytes_per_unit),
                        converters.units, converters.bytes);
    if (!byte_count) return std::nullopt;
    return std::string_view(converters.bytes.data(), *byte_count);
  } catch (const std::bad_alloc&) {
    internal::NoteAllocationFailure();
    return std::nullopt;
  }
}

size_t ConversionBufferBytes() {
  const Converters& converters = TheConverters();
  return converters.units.bytes() + converters.bytes.bytes();
}

size_t MostConversionUnitBytes() { return TheConverters().units.most_bytes(); }

void TrimConversionBuffers() {
  Converters& converters = TheConverters();
  converters.units.Trim();
  converters.bytes.Trim();
}

DirectOutcome ConvertDirect(std::string_view bytes, uint32_t from, uint32_t to, ResultRoom room, void* context,
                            size_t* length) {
  if (!FastConversions() || bytes.empty() || bytes.size() > INT32_MAX) return DirectOutcome::kNoPath;
  const bool widen = IsUtf8Form(from) && to == EncodingUTF16;
  const bool narrow = from == EncodingUTF16 && to == EncodingUTF8;
  [[maybe_unused]] const bool avx2 = ConversionLevelInUse() == Runtime::ConversionLevel::kAvx2;
  if ((widen || narrow) && bytes.size() <= INT32_MAX / 2) {
    if (widen && from == EncodingASCII && !IsWellFormed(bytes, true)) {
      // Not ASCII: the table below gives what ICU gives for the bytes past 0x7F.
    } else {
      // The rooms the kernels ask for: one unit per byte, or three bytes per unit
      // and a block more. Only what is written is ever touched.
      const size_t bound = widen ? 2 * bytes.size() : bytes.size() / 2 * 3 + kBlock;
      char* out = room(context, bound + kDirectSlack);
      if (out == nullptr) return DirectOutcome::kNoPath;
      std::optional<size_t> written;
      if (widen) {
        // Unaligned: the kernels store units without assuming alignment.
        auto* units = reinterpret_cast<char16_t*>(out);
#if defined(ZRV_HOST_AVX2_KERNELS)
        const std::optional<size_t> count = avx2 ? Utf16FromUtf8Avx2(bytes, units) : Utf16FromUtf8(bytes, units);
#else
        const std::optional<size_t> count = Utf16FromUtf8(bytes, units);
#endif
        if (count) written = *count * sizeof(char16_t);
      } else {
        auto* target = reinterpret_cast<unsigned char*>(out);
#if defined(ZRV_HOST_AVX2_KERNELS)
        written = avx2 ? Utf8FromUtf16Avx2(bytes, target) : Utf8FromUtf16(bytes, target);
#else
        written = Utf8FromUtf16(bytes, target);
#endif
      }
      if (!written) return DirectOutcome::kNotWellFormed;
      *length = *written;
      return DirectOutcome::kWritten;
    }
  }
  // Between the UTF-8 forms a well-formed source is its own result.
  if (IsUtf8Form(from) && IsUtf8Form(to) && IsWellFormed(bytes, from == EncodingASCII || to == EncodingASCII)) {
    char* out = room(context, bytes.size() + kDirectSlack);
    if (out == nullptr) return DirectOutcome::kNoPath;
    CopyBytes(out, bytes.data(), bytes.size());
    *length = bytes.size();
    return DirectOutcome::kWritten;
  }
  const ByteTable* table = TableFor(TheConverters(), from, to);
  if (table == nullptr) return DirectOutcome::kNoPath;
  const uint64_t measured = MeasureThroughTable(*table, bytes);
  // ICU gives no result beyond the length a string can have, and neither does this.
  if (measured > kMaxResultBytes) return DirectOutcome::kNoResult;
  char* out = room(context, static_cast<size_t>(measured) + kDirectSlack);
  if (out == nullptr) return DirectOutcome::kNoPath;
  *length = WriteThroughTable(*table, bytes, reinterpret_cast<unsigned char*>(out));
  return DirectOutcome::kWritten;
}

namespace {

// Room for a direct conversion in a new string's block; the string is kept in
// `context` (a REALstringStruct*), or stays null when no block could be had.
char* StringRoom(void* context, size_t bytes) {
  auto** string = static_cast<REALstringStruct**>(context);
  const uint32_t encoding = (*string)->encoding;
  *string = bytes > INT32_MAX ? nullptr : NewStringUnfilled(static_cast<int32_t>(bytes), encoding);
  return *string != nullptr ? (*string)->buffer + 1 : nullptr;
}

}  // namespace

// The conversions that need no buffer of their own, written straight into the new
// string's block. The block is sized for the room the conversion asks, and the
// string ends where the output does, as a string filled short does; in sanitizer
// builds the rest of the block is unaddressable. Null when the pair has no such
// path, the source is not well-formed for it or no block could be had, and the
// general way then converts it; `*no_result` is set when the conversion has no
// result at all.
REALstringStruct* ConvertIntoString(const REALstringStruct* s, uint32_t to, bool* no_result) {
  const std::string_view bytes = StoredBytes(s);
  // The string's record carries the target encoding into StringRoom.
  REALstringStruct target{0, nullptr, to, 0};
  REALstringStruct* out = &target;
  // A block sized for a bound may be out of reach where the exact result's is not;
  // the general way then tries, and only a failure of its own is noted.
  const bool noted_before = TakeAllocationFailure();
  size_t written = 0;
  const DirectOutcome outcome = ConvertDirect(bytes, s->encoding, to, StringRoom, &out, &written);
  TakeAllocationFailure();
  if (noted_before) NoteAllocationFailure();
  if (out == &target) out = nullptr;  // no room was asked for
  if (outcome != DirectOutcome::kWritten) {
    if (out != nullptr) UnlockString("REALConvertString", out);
    *no_result = outcome == DirectOutcome::kNoResult;
    return nullptr;
  }
  const size_t room = static_cast<size_t>(out->length);
  char* content = out->buffer + 1;
  content[written] = 0;
  out->length = static_cast<int32_t>(written);
  MarkUnusedTail(out->buffer, written + 2, room + 2);
  return out;
}

REALstringStruct* ConvertString(const REALstringStruct* s, uint32_t encoding) {
  if (s == nullptr) return nullptr;
  bool no_result = false;
  if (REALstringStruct* direct = ConvertIntoString(s, encoding, &no_result)) return direct;
  if (no_result) return nullptr;
  const std::optional<std::string_view> converted =
      ConvertBytes(StoredBytes(s), s->encoding, encoding);
  REALstringStruct* result =
      converted ? NewString(converted->data(), static_cast<int32_t>(converted->size()), encoding) : nullptr;
  TrimConversionBuffers();
  return result;
}

}  // namespace internal
}  // namespace zrv::host
