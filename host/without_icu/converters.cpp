// The converters of unicode/ucnv.h without ICU: a decoder from bytes to UTF-16 units
// and an encoder back, one pair per named encoding, with ICU's tables and rules.
//
// Each call decodes or encodes one character at a time into a small staging
// buffer and copies it out; what does not fit waits in the converter for the next
// call, as ICU's overflow buffer does, so a caller that grows its output whenever
// it is full always makes progress. A callback writes into the same staging buffer.

#include <unicode/ucnv.h>

#include <array>
#include <cstring>
#include <string_view>

// Converts text between byte encodings and UTF-16 in resumable steps, with the state that outlives
// a call held in the converter. Decoding runs FlushPending, then DecodeOne for each character,
// then Place; encoding does the same with EncodeOne after pairing surrogates. The two directions
// keep separate leftovers and callbacks, so one converter can serve both. A character that is
// malformed or has no form goes to the direction's callback, or ends the call with an error when
// none is set. The tables behind the single-byte encodings are shared by their converters and
// outlive them, so closing a converter frees just the struct.
struct UConverter {
  enum class Kind { kUtf8, kUtf16, kUtf32, kSingleByte };
  Kind kind = Kind::kUtf8;
  bool big_endian = false;
  const char16_t* high_half = nullptr;  // single-byte: the units of 0x80-0xFF; null for ASCII
  const std::array<uint8_t, 0x10000>* reverse = nullptr;  // single-byte: unit -> byte, 0 = none

  UConverterToUCallback to_action = nullptr;
  const void* to_context = nullptr;
  UConverterFromUCallback from_action = nullptr;
  const void* from_context = nullptr;

  // Output a call could not place, written first by the next one.
  UChar pending_units[8];
  int pending_unit_count = 0;
  char pending_bytes[16];
  int pending_byte_count = 0;
  // A lead surrogate at the end of a source that was not flushed.
  UChar lead = 0;
};

namespace zrv::without_icu {

namespace {

// Mac OS Roman 0x80-0xFF.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Windows-1252 0x80-0x9F; 0xA0-0xFF are ISO-8859-1's.
constexpr char16_t kWindows1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// ISO-8859-1 maps each byte to the code point of the same value, so entry i is simply 0x80 + i.
// The array is static because converters keep the returned pointer.
const char16_t* MakeLatin1() {
  static char16_t high[128];
  for (int i = 0; i < 128; ++i) high[i] = static_cast<char16_t>(0x80 + i);
  return high;
}

const char16_t* MakeWindows1252() {
  static char16_t high[128];
  // The first 32 entries come from the table and the rest are the identity: byte 0x80 (i = 0)
  // gives 0x20AC, byte 0xA0 (i = 32) gives 0x00A0.
  for (int i = 0; i < 128; ++i) high[i] = i < 32 ? kWindows1252C1[i] : static_cast<char16_t>(0x80 + i);
  return high;
}

// Inverts a high half into a table indexed by UTF-16 unit, trading 64 KiB for a lookup without a
// search. Zero can mean "no byte" because the stored values run from 0x80 to 0xFF. In Mac OS
// Roman, entry 0 is 0x00C4, so (*reverse)[0x00C4] becomes 0x80.
const std::array<uint8_t, 0x10000>* ReverseOf(const char16_t* high) {
  auto* reverse = new std::array<uint8_t, 0x10000>{};  // kept for the process
  for (int i = 0; i < 128; ++i) (*reverse)[high[i]] = static_cast<uint8_t>(0x80 + i);
  return reverse;
}

bool IsLead(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrail(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// One decoded character: a code point, or a malformed sequence of `length` bytes,
// or (incomplete) a sequence the end of the source cut short.
struct Decoded {
  char32_t code_point = 0;
  int length = 0;
  bool malformed = false;
  bool incomplete = false;
};

// UTF-8 by the maximal-subpart rule: a malformed sequence is the longest prefix of
// a well-formed one (at least one byte), replaced as one.
Decoded DecodeUtf8(const unsigned char* p, const unsigned char* end) {
  // The caller must pass at least one byte; p[0] is read without a check against `end`.
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  int count;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    count = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    count = 3;
    value = b0 & 0x0F;
    // After 0xE0 a second byte below 0xA0 would spell a value under 0x800, which has a shorter
    // form and so is not well-formed.
    if (b0 == 0xE0) low = 0xA0;
    // After 0xED a second byte above 0x9F would spell a surrogate, 0xD800 to 0xDFFF.
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    count = 4;
    value = b0 & 0x07;
    // After 0xF0 a second byte below 0x90 would spell a value under 0x10000, which fits in three
    // bytes.
    if (b0 == 0xF0) low = 0x90;
    // After 0xF4 a second byte above 0x8F would pass 0x10FFFF, the last code point.
    if (b0 == 0xF4) high = 0x8F;
  } else {
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot begin a well-formed sequence, so each is
    // malformed by itself.
    return {0, 1, true};
  }
  for (int i = 1; i < count; ++i) {
    // This test must come before p[i] is read. Having i good bytes and no more is both malformed
    // and incomplete; the caller's `flush` decides which of the two counts.
    if (p + i == end) return {0, i, true, true};
    const unsigned char b = p[i];
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    // The length leaves out the offending byte, which is then decoded afresh: E2 82 41 gives a
    // malformed sequence of 2 bytes, then "A".
    if (b < lo || b > hi) return {0, i, true};
    // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  return {value, count};
}

// Assembles a unit byte by byte, so neither the alignment of `p` nor the machine's own byte order
// matters. Bytes 3D D8 read little-endian with width 2 give 0xD83D. The caller checks that `width`
// bytes are there.
char32_t ReadUnit(const unsigned char* p, int width, bool big_endian) {
  char32_t value = 0;
  for (int i = 0; i < width; ++i) {
    const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    value |= char32_t{p[i]} << shift;
  }
  return value;
}

// Decodes the character at `p`, which must be before `end`. Every result has a length of at least
// 1, which is what keeps the loop in ucnv_toUnicode moving.
Decoded DecodeOne(const UConverter& c, const unsigned char* p, const unsigned char* end) {
  const auto left = static_cast<size_t>(end - p);
  switch (c.kind) {
    case UConverter::Kind::kUtf8:
      return DecodeUtf8(p, end);
    case UConverter::Kind::kUtf16: {
      if (left < 2) return {0, static_cast<int>(left), true, true};
      const char32_t unit = ReadUnit(p, 2, c.big_endian);
      if (IsTrail(unit)) return {0, 2, true};
      if (!IsLead(unit)) return {unit, 2};
      // A lead surrogate with fewer than two bytes after it may still be completed by the next
      // source, so it is incomplete rather than plainly malformed.
      if (left < 4) return {0, static_cast<int>(left), true, true};
      const char32_t trail = ReadUnit(p + 2, 2, c.big_endian);
      // Just the lead is consumed; the unit after it may be a good character and is decoded on its
      // own next time.
      if (!IsTrail(trail)) return {0, 2, true};
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return {0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00), 4};
    }
    case UConverter::Kind::kUtf32: {
      if (left < 4) return {0, static_cast<int>(left), true, true};
      const char32_t value = ReadUnit(p, 4, c.big_endian);
      if (value > 0x10FFFF || IsSurrogate(value)) return {0, 4, true};
      return {value, 4};
    }
    case UConverter::Kind::kSingleByte: {
      const unsigned char b = p[0];
      if (b < 0x80) return {b, 1};
      // US-ASCII has no high half, so a byte from 0x80 up is malformed there.
      if (c.high_half == nullptr) return {0, 1, true};
      return {c.high_half[b - 0x80], 1};
    }
  }
  return {0, 1, true};
}

// The form of `code_point` in the encoder's encoding, in `out`; its length, or 0
// when the encoding has none for it.
int EncodeOne(const UConverter& c, char32_t code_point, char* out) {
  switch (c.kind) {
    case UConverter::Kind::kUtf8: {
      // `out` needs room for four bytes, the longest form written here. As an example of the
      // two-byte form, 0xE9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
      auto* o = reinterpret_cast<unsigned char*>(out);
      if (code_point < 0x80) {
        o[0] = static_cast<unsigned char>(code_point);
        return 1;
      }
      if (code_point < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        return 2;
      }
      if (code_point < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        return 3;
      }
      o[0] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
      o[1] = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
      return 4;
    }
    case UConverter::Kind::kUtf16:
    case UConverter::Kind::kUtf32: {
      const int width = c.kind == UConverter::Kind::kUtf16 ? 2 : 4;
      char32_t units[2] = {code_point, 0};
      int count = 1;
      if (width == 2 && code_point >= 0x10000) {
        // The reverse of the decoder's sum: 0x1F600 less 0x10000 is 0xF600, whose high bits 0x3D
        // give D83D and low ten bits 0x200 give DE00.
        units[0] = 0xD800 + ((code_point - 0x10000) >> 10);
        units[1] = 0xDC00 + ((code_point - 0x10000) & 0x3FF);
        count = 2;
      }
      for (int u = 0; u < count; ++u) {
        for (int i = 0; i < width; ++i) {
          const int shift = c.big_endian ? 8 * (width - 1 - i) : 8 * i;
          out[u * width + i] = static_cast<char>((units[u] >> shift) & 0xFF);
        }
      }
      return count * width;
    }
    case UConverter::Kind::kSingleByte: {
      if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
      }
      // The range test guards the index below: the table has 0x10000 entries, and a code point
      // from a surrogate pair lies beyond them.
      if (c.reverse == nullptr || code_point > 0xFFFF) return 0;
      const uint8_t b = (*c.reverse)[code_point];
      if (b == 0) return 0;
      out[0] = static_cast<char>(b);
      return 1;
    }
  }
  return 0;
}

// Copies staged output to the target; what does not fit becomes the pending output.
template <typename T, size_t N>
void Place(const T* staged, int count, T** target, const T* limit, T (&pending)[N], int& pending_count) {
  int i = 0;
  for (; i < count && *target < limit; ++i) *(*target)++ = staged[i];
  // Both converters call this with nothing pending and at least one free place in the target, so
  // at most one item fewer than the staging buffer holds is left over. The pending arrays are as
  // large as the staging buffers, so the bound on N drops nothing.
  for (; i < count && pending_count < static_cast<int>(N); ++i) pending[pending_count++] = staged[i];
}

// Writes pending output first; false when the target filled before it was all out.
template <typename T, size_t N>
bool FlushPending(T** target, const T* limit, T (&pending)[N], int& pending_count) {
  int i = 0;
  for (; i < pending_count && *target < limit; ++i) *(*target)++ = pending[i];
  // Moves the unwritten rest to the front, keeping its order. With 3 pending and room for 2, one
  // item moves to index 0, the count becomes 1 and the result is false.
  std::memmove(pending, pending + i, sizeof(T) * static_cast<size_t>(pending_count - i));
  pending_count -= i;
  return pending_count == 0;
}

}  // namespace

UConverter* ucnv_open(const char* name, UErrorCode* error) {
  if (U_FAILURE(*error)) return nullptr;
  // Names are compared exactly, case included, and `name` must not be null.
  const std::string_view n = name;
  auto* c = new UConverter;
  if (n == "UTF-8") {
    c->kind = UConverter::Kind::kUtf8;
  } else if (n == "UTF-16LE" || n == "UTF-16BE") {
    c->kind = UConverter::Kind::kUtf16;
    c->big_endian = n == "UTF-16BE";
  } else if (n == "UTF-32LE" || n == "UTF-32BE") {
    c->kind = UConverter::Kind::kUtf32;
    c->big_endian = n == "UTF-32BE";
  } else if (n == "US-ASCII") {
    // Both tables stay null, which makes DecodeOne reject bytes from 0x80 up and EncodeOne report
    // no form for code points from 0x80 up.
    c->kind = UConverter::Kind::kSingleByte;
  } else if (n == "ISO-8859-1" || n == "macintosh" || n == "windows-1252") {
    // Built once, on the first open of any of these three encodings, and then shared. The reverse
    // tables are made from the high halves, so those must be initialised first.
    static const char16_t* const latin1 = MakeLatin1();
    static const char16_t* const windows1252 = MakeWindows1252();
    static const auto* const latin1_reverse = ReverseOf(latin1);
    static const auto* const mac_reverse = ReverseOf(kMacRomanHigh);
    static const auto* const windows1252_reverse = ReverseOf(windows1252);
    c->kind = UConverter::Kind::kSingleByte;
    if (n == "ISO-8859-1") {
      c->high_half = latin1;
      c->reverse = latin1_reverse;
    } else if (n == "macintosh") {
      c->high_half = kMacRomanHigh;
      c->reverse = mac_reverse;
    } else {
      c->high_half = windows1252;
      c->reverse = windows1252_reverse;
    }
  } else {
    delete c;
    *error = U_FILE_ACCESS_ERROR;
    return nullptr;
  }
  return c;
}

void ucnv_close(UConverter* converter) { delete converter; }

void ucnv_setToUCallBack(UConverter* converter, UConverterToUCallback action, const void* context,
                         UConverterToUCallback* old_action, const void** old_context,
                         UErrorCode* error) {
  if (U_FAILURE(*error)) return;
  // The old pair is handed out before it is overwritten, so a caller can put it back later.
  if (old_action != nullptr) *old_action = converter->to_action;
  if (old_context != nullptr) *old_context = converter->to_context;
  converter->to_action = action;
  converter->to_context = context;
}

void ucnv_setFromUCallBack(UConverter* converter, UConverterFromUCallback action,
                           const void* context, UConverterFromUCallback* old_action,
                           const void** old_context, UErrorCode* error) {
  if (U_FAILURE(*error)) return;
  if (old_action != nullptr) *old_action = converter->from_action;
  if (old_context != nullptr) *old_context = converter->from_context;
  converter->from_action = action;
  converter->from_context = context;
}

// The pending units are the decoder's whole state: a sequence cut short is left unread in the
// caller's source, not stored here.
void ucnv_resetToUnicode(UConverter* converter) { converter->pending_unit_count = 0; }

void ucnv_resetFromUnicode(UConverter* converter) {
  converter->pending_byte_count = 0;
  // A lead kept from the earlier text would otherwise pair with a trail that starts the next one.
  converter->lead = 0;
}

void ucnv_toUnicode(UConverter* c, UChar** target, const UChar* target_limit, const char** source,
                    const char* source_limit, int32_t* /*offsets*/, UBool flush, UErrorCode* error) {
  if (U_FAILURE(*error)) return;
  // Leftovers must go out before anything new is decoded, or the output would be out of order. The
  // source is untouched when they do not all fit.
  if (!FlushPending(target, target_limit, c->pending_units, c->pending_unit_count)) {
    *error = U_BUFFER_OVERFLOW_ERROR;
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(*source);
  const auto* end = reinterpret_cast<const unsigned char*>(source_limit);
  while (p < end) {
    // Tested before decoding, so a character is not consumed, nor a callback run, with no room at
    // all. A target that fills exactly as the source ends is no error.
    if (*target == target_limit) {
      *error = U_BUFFER_OVERFLOW_ERROR;
      break;
    }
    const Decoded d = DecodeOne(*c, p, end);
    // Leaves `p` at the start of the cut sequence, so `*source` tells the caller which bytes to
    // present again with more after them.
    if (d.incomplete && !flush) break;
    UChar staged[8];
    UChar* out = staged;
    if (!d.malformed) {
      if (d.code_point >= 0x10000) {
        *out++ = static_cast<UChar>(0xD800 + ((d.code_point - 0x10000) >> 10));
        *out++ = static_cast<UChar>(0xDC00 + ((d.code_point - 0x10000) & 0x3FF));
      } else {
        *out++ = static_cast<UChar>(d.code_point);
      }
    } else {
      // Without a callback the call ends here, but `*source` still moves past the bad sequence, so
      // a further call resumes after it.
      if (c->to_action == nullptr) {
        *error = d.incomplete ? U_TRUNCATED_CHAR_FOUND : U_ILLEGAL_CHAR_FOUND;
        *source = reinterpret_cast<const char*>(p + d.length);
        return;
      }
      UConverterToUnicodeArgs args{sizeof(UConverterToUnicodeArgs), flush, c,
                                   reinterpret_cast<const char*>(p + d.length), source_limit,
                                   staged, staged + 8, nullptr};
      // Starts as a failure, so a callback that leaves it alone stops the conversion. One that
      // substitutes must clear it before calling ucnv_cbToUWriteUChars, which does nothing on a
      // failure already set.
      UErrorCode reason_error = U_ILLEGAL_CHAR_FOUND;
      c->to_action(c->to_context, &args, reinterpret_cast<const char*>(p), d.length, UCNV_ILLEGAL,
                   &reason_error);
      if (U_FAILURE(reason_error)) {
        *error = reason_error;
        *source = reinterpret_cast<const char*>(p + d.length);
        return;
      }
      // Of the arguments, only the target is read back; it marks the end of what the callback
      // wrote. A callback that succeeds without writing drops the sequence.
      out = args.target;
    }
    p += d.length;
    Place(staged, static_cast<int>(out - staged), target, target_limit, c->pending_units,
          c->pending_unit_count);
    // The character is already consumed, so `p` stays past it and the next call begins with the
    // units left over.
    if (c->pending_unit_count > 0) {
      *error = U_BUFFER_OVERFLOW_ERROR;
      break;
    }
  }
  *source = reinterpret_cast<const char*>(p);
}

void ucnv_fromUnicode(UConverter* c, char** target, const char* target_limit, const UChar** source,
                      const UChar* source_limit, int32_t* /*offsets*/, UBool flush,
                      UErrorCode* error) {
  if (U_FAILURE(*error)) return;
  if (!FlushPending(target, target_limit, c->pending_bytes, c->pending_byte_count)) {
    *error = U_BUFFER_OVERFLOW_ERROR;
    return;
  }
  const UChar* p = *source;
  for (;;) {
    // With nothing carried over, an empty source ends the loop. A kept lead needs one more pass
    // when flushing, since it must then be reported as malformed.
    if (c->lead == 0 && p == source_limit) break;
    if (c->lead != 0 && p == source_limit && !flush) break;
    if (*target == target_limit) {
      *error = U_BUFFER_OVERFLOW_ERROR;
      break;
    }
    // The next character: a pair, a unit, or a lone surrogate (kept back at the end
    // of a source that is not flushed, in case its trail comes next).
    UChar units[2];
    int count = 0;
    // A lead kept by the previous call comes before this source. If that call ended with D83D and
    // this source starts with DE00, the two still make 0x1F600.
    if (c->lead != 0) {
      units[count++] = c->lead;
    } else {
      units[count++] = *p++;
    }
    char32_t code_point = units[0];
    bool malformed = false;
    if (IsLead(units[0])) {
      if (p < source_limit && IsTrail(*p)) {
        units[count++] = *p++;
        code_point = 0x10000 + ((char32_t{units[0]} - 0xD800) << 10) + (char32_t{units[1]} - 0xDC00);
      } else if (p == source_limit && !flush) {
        // The lead has been read from the source, so the caller will not present it again; the
        // converter holds it until the next call.
        c->lead = units[0];
        break;
      } else {
        malformed = true;
      }
    } else if (IsTrail(units[0])) {
      malformed = true;
    }
    // The kept lead, if any, is now in `units`; clearing it before the error returns below keeps
    // it from being used twice.
    c->lead = 0;
    char staged[16];
    // Length 0 covers both failures: a lone surrogate, which is not encoded at all, and a code
    // point the encoding has no form for. `malformed` then selects the error and the callback's
    // reason.
    int length = malformed ? 0 : EncodeOne(*c, code_point, staged);
    if (length == 0) {
      if (c->from_action == nullptr) {
        *error = malformed ? U_ILLEGAL_CHAR_FOUND : U_INVALID_CHAR_FOUND;
        *source = p;
        return;
      }
      UConverterFromUnicodeArgs args{sizeof(UConverterFromUnicodeArgs), flush, c, p, source_limit,
                                     staged, staged + sizeof staged, nullptr};
      // As in decoding, the callback must clear this to go on; otherwise the call returns it with
      // `*source` past the character.
      UErrorCode reason_error = malformed ? U_ILLEGAL_CHAR_FOUND : U_INVALID_CHAR_FOUND;
      c->from_action(c->from_context, &args, units, count, static_cast<UChar32>(code_point),
                     malformed ? UCNV_ILLEGAL : UCNV_UNASSIGNED, &reason_error);
      if (U_FAILURE(reason_error)) {
        *error = reason_error;
        *source = p;
        return;
      }
      length = static_cast<int>(args.target - staged);
    }
    Place(staged, length, target, target_limit, c->pending_bytes, c->pending_byte_count);
    if (c->pending_byte_count > 0) {
      *error = U_BUFFER_OVERFLOW_ERROR;
      break;
    }
  }
  *source = p;
}

void ucnv_cbToUWriteUChars(UConverterToUnicodeArgs* args, const UChar* source, int32_t length,
                           int32_t /*offset_index*/, UErrorCode* error) {
  if (U_FAILURE(*error)) return;
  for (int32_t i = 0; i < length; ++i) {
    // Units written before the room ran out stay in the output, as args->target has already moved
    // past them.
    if (args->target == args->targetLimit) {
      *error = U_BUFFER_OVERFLOW_ERROR;
      return;
    }
    *args->target++ = source[i];
  }
}

void ucnv_cbFromUWriteUChars(UConverterFromUnicodeArgs* args, const UChar** source,
                             const UChar* source_limit, int32_t /*offset_index*/, UErrorCode* error) {
  if (U_FAILURE(*error)) return;
  for (; *source < source_limit; ++*source) {
    char form[8];
    // The substitute is given in UTF-16 and encoded here in the converter's own encoding: U+FFFD
    // becomes EF BF BD for UTF-8.
    const int length = EncodeOne(*args->converter, **source, form);
    // A form is written whole or not at all, and on overflow `*source` stays at the unit that did
    // not fit.
    if (args->target + length > args->targetLimit) {
      *error = U_BUFFER_OVERFLOW_ERROR;
      return;
    }
    std::memcpy(args->target, form, static_cast<size_t>(length));
    args->target += length;
  }
}

}  // namespace zrv::without_icu
