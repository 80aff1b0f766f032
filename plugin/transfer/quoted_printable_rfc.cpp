#include "transfer/quoted_printable_rfc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/builders.h"
#include "hoststring/result_strings.h"

namespace {

constexpr uint32_t kEncodingNone = 0x0000FFFF;
constexpr uint32_t kEncodingUTF8 = 0x08000100;

constexpr int32_t kShortestLine = 4;
constexpr int32_t kLongestLine = 998;  // RFC 5322's limit on any line of a message
constexpr int32_t kStandardLine = 76;
constexpr int32_t kKnownOptions = 7;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// ---- Encoder ---------------------------------------------------------------

enum Kind : uint8_t {
  kPiece = 0,  // written as `chars`, `length` of them
  kBlank = 1,  // tab or space: as itself, unless it would end a line
  kBreak = 2,  // CR or LF of text: a line break
  kLead = 3,   // a byte that may open a UTF-8 sequence, kept whole on request
};

struct Entry {
  uint32_t chars;  // the piece's bytes, first in the lowest byte
  uint8_t length;  // 1 or 3
  uint8_t kind;
};

constexpr uint32_t Escape(unsigned c) {
  return uint32_t{'='} | uint32_t{static_cast<unsigned char>(kHexDigits[c >> 4])} << 8 |
         uint32_t{static_cast<unsigned char>(kHexDigits[c & 15])} << 16;
}

constexpr std::array<Entry, 256> MakeEncodeTable(bool binary, bool wholeUtf8) {
  std::array<Entry, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    Entry e{Escape(c), 3, kPiece};
    if (c >= 33 && c <= 126 && c != '=') e = {c, 1, kPiece};
    if (c == ' ' || c == '\t') e = {c, 1, kBlank};
    if (!binary && (c == '\r' || c == '\n')) e.kind = kBreak;
    if (wholeUtf8 && c >= 0xC2 && c <= 0xF4) e.kind = kLead;
    table[c] = e;
  }
  return table;
}

// By options & 5: text or binary, with or without whole UTF-8 sequences.
constexpr std::array<std::array<Entry, 256>, 4> kEncodeTables = {
    MakeEncodeTable(false, false), MakeEncodeTable(true, false), MakeEncodeTable(false, true),
    MakeEncodeTable(true, true)};
static_assert(kEncodeTables[0]['A'].chars == 'A' && kEncodeTables[0]['='].length == 3);
static_assert(kEncodeTables[0]['\n'].kind == kBreak && kEncodeTables[1]['\n'].kind == kPiece);
static_assert(kEncodeTables[1][0xFF].chars == Escape(0xFF) && kEncodeTables[3][0xC3].kind == kLead);

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence that starts at `p` (with `left`
// bytes from there), or 0 when none does.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!IsContinuation(p[k])) return 0;
  }
  return length;
}

// The most bytes the encoding of n input bytes can take: three a byte, and a soft
// break of at most three bytes before a piece at most once a piece. A line break
// of the input (one byte) writes at most two.
constexpr int64_t EncodedBound(int64_t n) { return 6 * n + 16; }

struct Encoder {
  const unsigned char* in;
  size_t n;
  int64_t lineLength;
  bool text;
  uint16_t lineEnd;  // CR LF or LF, first byte lowest
  size_t lineEndLength;
  const Entry* table;
};

inline void Store4(unsigned char* o, uint32_t v) { std::memcpy(o, &v, 4); }

// Writes the encoding at `out`, which has room for EncodedBound(n) bytes when
// kChecked is false and `room` bytes otherwise; the number written, or -1 when
// `room` runs out.
template <bool kChecked>
int64_t Encode(const Encoder& e, unsigned char* out, int64_t room) {
  unsigned char* o = out;
  unsigned char* const stop = out + (room > 32 ? room - 32 : 0);
  const unsigned char* in = e.in;
  const size_t n = e.n;
  const int64_t softLimit = e.lineLength - 1;  // room left for the "=" of a soft break
  // Copies of the settings: the output is written through a byte pointer, which may
  // alias anything, so fields read through `e` would be read again after each write.
  const Entry* const table = e.table;
  const int64_t lineLength = e.lineLength;
  const bool text = e.text;
  const uint16_t lineEnd = e.lineEnd;
  const size_t lineEndLength = e.lineEndLength;
  int64_t column = 0;

  // Whether the input from `end` on starts a new line: it ends, or a line break of
  // text follows. A piece that is the last of its line may use the "=" 's place.
  auto lastOnLine = [&](size_t end) {
    return end == n || (text && (in[end] == '\r' || in[end] == '\n'));
  };
  auto softBreak = [&] {
    *o++ = '=';
    std::memcpy(o, &lineEnd, 2);
    o += lineEndLength;
    column = 0;
  };

  size_t i = 0;
  while (i < n) {
    if constexpr (kChecked) {
      if (o > stop) return -1;
    }
    const Entry entry = table[in[i]];
    if (entry.kind == kPiece) {
      if (column + entry.length > softLimit && column > 0 &&
          column + entry.length > (lastOnLine(i + 1) ? lineLength : softLimit)) {
        softBreak();
      }
      Store4(o, entry.chars);
      o += entry.length;
      column += entry.length;
      ++i;
      continue;
    }
    if (entry.kind == kBreak) {
      std::memcpy(o, &lineEnd, 2);
      o += lineEndLength;
      column = 0;
      i += (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    size_t bytes = 1;
    int64_t length = 1;
    uint32_t chars = entry.chars;
    if (entry.kind == kBlank) {
      // A blank that would end a line is escaped, or a decoder could drop it.
      if (lastOnLine(i + 1)) {
        chars = Escape(in[i]);
        length = 3;
      }
    } else {
      const size_t sequence = Utf8SequenceLength(in + i, n - i);
      if (sequence > 1 && static_cast<int64_t>(3 * sequence) <= softLimit) {
        bytes = sequence;
        length = static_cast<int64_t>(3 * sequence);
      } else {
        length = 3;
      }
    }
    if (column > 0 && column + length > (lastOnLine(i + bytes) ? lineLength : softLimit)) softBreak();
    if (bytes == 1) {
      Store4(o, chars);
    } else {
      for (size_t k = 0; k < bytes; ++k) Store4(o + 3 * k, Escape(in[i + k]));
    }
    o += length;
    column += length;
    i += bytes;
  }
  return o - out;
}

// ---- Decoder ---------------------------------------------------------------

constexpr std::array<int8_t, 256> MakeHexValues() {
  std::array<int8_t, 256> values{};
  for (size_t c = 0; c < 256; ++c) values[c] = -1;
  for (size_t c = '0'; c <= '9'; ++c) values[c] = static_cast<int8_t>(c - '0');
  for (size_t c = 'A'; c <= 'F'; ++c) values[c] = static_cast<int8_t>(c - 'A' + 10);
  for (size_t c = 'a'; c <= 'f'; ++c) values[c] = static_cast<int8_t>(c - 'a' + 10);
  return values;
}
constexpr std::array<int8_t, 256> kHexValues = MakeHexValues();
static_assert(kHexValues['7'] == 7 && kHexValues['c'] == 12 && kHexValues['G'] == -1);

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Where the soft line break that the "=" at `at` opens ends, or 0 when that "="
// opens none: blanks, then CR LF, LF, a lone CR or the end of the input.
//
// Python's binascii.a2b_qp and PHP's quoted_printable_decode agree that "=" CR LF,
// "=" LF and an "=" at the end are soft breaks. Past that they part: PHP also takes
// blanks between the "=" and the line end (which mail systems add when they pad
// lines) and a lone CR, and so does this decoder; Python keeps "=" blanks CR LF as
// text, and after "=" CR it drops the rest of the input.
size_t SoftBreakEnd(const unsigned char* in, size_t n, size_t at) {
  size_t j = at + 1;
  while (j < n && IsBlank(in[j])) ++j;
  if (j == n) return n;
  if (in[j] == '\n') return j + 1;
  if (in[j] == '\r') return j + 1 < n && in[j + 1] == '\n' ? j + 2 : j + 1;
  return 0;
}

// ---- Checker ---------------------------------------------------------------

enum ByteClass : uint8_t {
  kFine = 0,     // printable, blank
  kEquals = 1,   // "="
  kCr = 2,
  kLf = 3,
  kEncode = 4,   // must be encoded
};

constexpr std::array<uint8_t, 256> MakeCheckClasses() {
  std::array<uint8_t, 256> classes{};
  for (size_t c = 0; c < 256; ++c) {
    classes[c] = (c >= 32 && c <= 126) || c == '\t' ? kFine : kEncode;
  }
  classes['='] = kEquals;
  classes['\r'] = kCr;
  classes['\n'] = kLf;
  return classes;
}
constexpr std::array<uint8_t, 256> kCheckClasses = MakeCheckClasses();
static_assert(kCheckClasses[' '] == kFine && kCheckClasses[0x7F] == kEncode && kCheckClasses['='] == kEquals);

// How many continuation bytes a UTF-8 lead byte announces; 0 for any other byte.
int ContinuationsAfter(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 1;
  if (c >= 0xE0 && c <= 0xEF) return 2;
  if (c >= 0xF0 && c <= 0xF4) return 3;
  return 0;
}

class Report {
 public:
  explicit Report(int64_t lineLength) : lineLength_(lineLength) { ok_ = InitUTF8(builder_, 256); }
  ~Report() {
    if (builder_.block != nullptr) DisposeHandle(builder_.block);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void Add(int64_t line, int64_t column, const char* what) {
    char text[96];
    const int length = std::snprintf(text, sizeof text, "%s%lld:%lld: %s", first_ ? "" : "\n",
                                     static_cast<long long>(line), static_cast<long long>(column), what);
    AddBinary(builder_, text, length);
    first_ = false;
  }

  REALstringStruct* Take() {
    if (!ok_ || builder_.block == nullptr) return nullptr;
    return Finish(builder_);
  }

  bool ok() const { return ok_; }
  int64_t lineLength() const { return lineLength_; }

 private:
  AsciiStringHandle builder_{};
  int64_t lineLength_;
  bool ok_ = false;
  bool first_ = true;
};

}  // namespace

REALstringStruct* EncodingToQuotedPrintableRFCZRV(REALstringStruct* s, int32_t lineLength, int32_t options) {
  if (lineLength < kShortestLine || lineLength > kLongestLine) return nullptr;
  if (options < 0 || options > kKnownOptions) return nullptr;
  const StoredBytes bytes = ReadStoredBytes(s);
  if (bytes.length <= 0) return nullptr;

  const bool lf = (options & kQuotedPrintableLfLineEnds) != 0;
  const int table = ((options & kQuotedPrintableBinary) != 0 ? 1 : 0) | ((options & kQuotedPrintableWholeUtf8) != 0 ? 2 : 0);
  const Encoder encoder{bytes.data,
                        static_cast<size_t>(bytes.length),
                        lineLength,
                        (options & kQuotedPrintableBinary) == 0,
                        static_cast<uint16_t>(lf ? '\n' : ('\r' | '\n' << 8)),
                        lf ? size_t{1} : size_t{2},
                        kEncodeTables[static_cast<size_t>(table)].data()};

  const int64_t bound = EncodedBound(bytes.length);
  if (bound <= INT32_MAX) {
    UninitializedBuffer<unsigned char> out(static_cast<size_t>(bound));
    if (out.get() == nullptr) return nullptr;
    const int64_t written = Encode<false>(encoder, out.get(), bound);
    return REALBuildUnicodeString(out.get(), static_cast<int32_t>(written), kEncodingUTF8);
  }
  // Long input: the result may still fit a host string, so write into the most it
  // can hold and give up only if it runs out.
  UninitializedBuffer<unsigned char> out(static_cast<size_t>(INT32_MAX));
  if (out.get() == nullptr) return nullptr;
  const int64_t written = Encode<true>(encoder, out.get(), INT32_MAX);
  if (written < 0) return nullptr;
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(written), kEncodingUTF8);
}

REALstringStruct* DecodingFromQuotedPrintableRFCZRV(REALstringStruct* s) {
  const StoredBytes bytes = ReadStoredBytes(s);
  if (bytes.length <= 0) return nullptr;
  const unsigned char* in = bytes.data;
  const size_t n = static_cast<size_t>(bytes.length);
  UninitializedBuffer<unsigned char> out(n);  // decoding never lengthens
  if (out.get() == nullptr) return nullptr;
  unsigned char* o = out.get();
  size_t i = 0;
  while (i < n) {
    // Escapes come close together in binary data: a few bytes are looked at one by
    // one before the search for the next "=" is handed to memchr.
    const size_t near = i + 8 < n ? i + 8 : n;
    while (i < near && in[i] != '=') *o++ = in[i++];
    if (i == near && i < n) {
      const void* found = std::memchr(in + i, '=', n - i);
      const size_t at = found == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(found) - in);
      std::memcpy(o, in + i, at - i);
      o += at - i;
      i = at;
    }
    // A run of escapes, as binary data gives, stays in this loop.
    while (i < n && in[i] == '=') {
      if (i + 2 < n) {
        const int high = kHexValues[in[i + 1]];
        const int low = kHexValues[in[i + 2]];
        if ((high | low) >= 0) {
          *o++ = static_cast<unsigned char>(high << 4 | low);
          i += 3;
          continue;
        }
      }
      const size_t end = SoftBreakEnd(in, n, i);
      if (end != 0) {
        i = end;
      } else {
        *o++ = '=';
        ++i;
      }
    }
  }
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(o - out.get()), kEncodingNone);
}

REALstringStruct* QuotedPrintableProblemsZRV(REALstringStruct* s, int32_t lineLength) {
  const StoredBytes bytes = ReadStoredBytes(s);
  if (bytes.length <= 0) return nullptr;
  Report report(lineLength > 0 ? lineLength : kStandardLine);
  if (!report.ok()) return nullptr;
  const unsigned char* in = bytes.data;
  const size_t n = static_cast<size_t>(bytes.length);
  const int64_t limit = report.lineLength();

  // The text's line end: that of its first LF.
  const void* firstLf = std::memchr(in, '\n', n);
  const bool crlf =
      firstLf == nullptr || (firstLf != in && static_cast<const unsigned char*>(firstLf)[-1] == '\r');

  int64_t line = 1;
  int pendingContinuations = 0;  // of the UTF-8 sequence the decoded bytes are in
  int64_t splitLine = 0;         // where a soft break cut a sequence, or 0
  int64_t splitColumn = 0;
  // Each decoded byte: tracks UTF-8 sequences across soft breaks.
  auto decoded = [&](unsigned char c) {
    if (splitLine != 0) {
      if (IsContinuation(c)) report.Add(splitLine, splitColumn, "UTF-8 sequence split by a soft line break");
      splitLine = 0;
    }
    if (pendingContinuations > 0 && IsContinuation(c)) {
      --pendingContinuations;
    } else {
      pendingContinuations = ContinuationsAfter(c);
    }
  };

  size_t start = 0;
  while (start < n) {
    const void* lf = std::memchr(in + start, '\n', n - start);
    const size_t lfAt = lf == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(lf) - in);
    // The line's content ends before its line end: CR LF in a CR LF text, LF alone
    // in an LF text; a CR before the LF of an LF text is content (and bare).
    size_t end = lfAt;
    if (crlf && lfAt < n && lfAt > start && in[lfAt - 1] == '\r') --end;
    const int64_t length = static_cast<int64_t>(end - start);
    bool longReported = length <= limit;
    auto column = [&](size_t at) { return static_cast<int64_t>(at - start) + 1; };
    // Problems are reported in the order of their columns, the long line's among them.
    auto reportLong = [&] {
      char text[48];
      std::snprintf(text, sizeof text, "line longer than %lld bytes", static_cast<long long>(limit));
      report.Add(line, limit + 1, text);
      longReported = true;
    };
    auto add = [&](int64_t col, const char* what) {
      if (!longReported && col > limit) reportLong();
      report.Add(line, col, what);
    };
    // Trailing blanks, and the "=" of a soft break that ends the line.
    size_t blanks = end;
    while (blanks > start && IsBlank(in[blanks - 1])) --blanks;

    bool softBreak = false;
    size_t i = start;
    while (i < end) {
      const unsigned char c = in[i];
      const uint8_t cls = kCheckClasses[c];
      if (cls == kFine) {
        if (pendingContinuations != 0 || splitLine != 0) decoded(c);
        ++i;
        continue;
      }
      if (cls == kEquals) {
        if (i + 2 < end && kHexValues[in[i + 1]] >= 0 && kHexValues[in[i + 2]] >= 0) {
          decoded(static_cast<unsigned char>(kHexValues[in[i + 1]] << 4 | kHexValues[in[i + 2]]));
          i += 3;
          continue;
        }
        if (i + 1 >= blanks) {
          // "=" then only blanks to the line end: a soft break.
          softBreak = true;
          if (pendingContinuations > 0) {
            splitLine = line;
            splitColumn = column(i);
          }
          break;
        }
        add(column(i), "\"=\" not followed by two hex digits or a line end");
        ++i;
        continue;
      }
      if (cls == kCr) {
        add(column(i), "bare CR");
      } else if (cls == kLf) {
        add(column(i), "bare LF");
      } else {
        char text[40];
        std::snprintf(text, sizeof text, "byte 0x%02X must be encoded", c);
        add(column(i), text);
        decoded(c);
      }
      ++i;
    }
    if (blanks < end) add(column(blanks), "blank before the line end");
    if (!longReported) reportLong();
    if (lfAt < n) {
      if (crlf && end == lfAt) add(column(lfAt), "bare LF");
      if (!softBreak) {
        pendingContinuations = 0;
        splitLine = 0;
      }
    }
    ++line;
    start = lfAt + 1;
  }
  return report.Take();
}
