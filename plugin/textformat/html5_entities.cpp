#include "textformat/html5_entities.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textformat/html5_kernels.h"
#include "textformat/html5_text.h"

// The tables the decoder and the encoder read: ZRV_HTML5_NAMES, ZRV_HTML5_LOW_NUMBERS.
#include "textformat/html5_entities.inc"

namespace {

// ---------------------------------------------------------------------------
// The named references.

struct NameRow {
  const char* name;  // without "&" and ";"
  bool legacy;       // also read without ";"
  uint32_t first;    // the one or two code points it stands for (second 0 for one)
  uint32_t second;
};

constexpr NameRow kNames[] = {ZRV_HTML5_NAMES};
constexpr size_t kNameCount = std::size(kNames);
static_assert(kNameCount == 2125, "the HTML standard's 2,125 names with \";\"");

constexpr size_t LengthOf(const char* name) {
  size_t n = 0;
  while (name[n] != '\0') ++n;
  return n;
}

constexpr bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The longest name has 31 characters, the longest legacy name 6 and the shortest 2.
constexpr size_t kLongestName = 31;
constexpr size_t kLongestLegacyName = 6;
constexpr size_t kShortestLegacyName = 2;

constexpr bool NamesAreSortedAlnumAndShort() {
  for (size_t i = 0; i < kNameCount; ++i) {
    const size_t n = LengthOf(kNames[i].name);
    if (n == 0 || n > kLongestName) return false;
    if (kNames[i].legacy && (n < kShortestLegacyName || n > kLongestLegacyName)) return false;
    for (size_t k = 0; k < n; ++k) {
      if (!IsAlnum(static_cast<unsigned char>(kNames[i].name[k]))) return false;
    }
    if (i > 0) {
      const char* a = kNames[i - 1].name;
      const char* b = kNames[i].name;
      size_t k = 0;
      while (a[k] != '\0' && a[k] == b[k]) ++k;
      if (static_cast<unsigned char>(a[k]) >= static_cast<unsigned char>(b[k])) return false;
    }
  }
  return true;
}
static_assert(NamesAreSortedAlnumAndShort(), "names sorted, unique, of letters and digits, 1 to 31 long");

constexpr size_t Utf8Length(uint32_t cp) { return cp == 0 ? 0 : cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

constexpr unsigned char* PutUtf8(uint32_t cp, unsigned char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
    *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
    *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The decoder sizes its block for 6 bytes out for every 5 in: no reference gives
// more UTF-8 bytes than that per byte of its text ("&nGt;" gives six).
constexpr bool ReferencesGrowAtMostSixFifths() {
  for (const NameRow& row : kNames) {
    const size_t value = Utf8Length(row.first) + Utf8Length(row.second);
    const size_t name = LengthOf(row.name);
    if (5 * value > 6 * (name + 2)) return false;
    if (row.legacy && 5 * value > 6 * (name + 1)) return false;
  }
  return true;
}
static_assert(ReferencesGrowAtMostSixFifths());

// Each name's characters as UTF-8, ready to copy: at most two code points of
// three bytes each (the table holds none of four bytes beside another).
struct NameText {
  uint8_t length = 0;
  std::array<unsigned char, 8> bytes{};
};

constexpr std::array<NameText, kNameCount> MakeNameTexts() {
  std::array<NameText, kNameCount> texts{};
  for (size_t i = 0; i < kNameCount; ++i) {
    unsigned char* end = PutUtf8(kNames[i].first, texts[i].bytes.data());
    if (kNames[i].second != 0) end = PutUtf8(kNames[i].second, end);
    texts[i].length = static_cast<uint8_t>(end - texts[i].bytes.data());
  }
  return texts;
}
constexpr std::array<NameText, kNameCount> kNameTexts = MakeNameTexts();

constexpr bool NameTextsFit() {
  for (const NameRow& row : kNames) {
    if (Utf8Length(row.first) + Utf8Length(row.second) > 8) return false;
  }
  return true;
}
static_assert(NameTextsFit());

// A direct index of the names: FNV-1a of the name's bytes, open addressing with
// linear probing in a table four times the size of the name list. Built from the
// list itself, so the two cannot drift.
constexpr size_t kSlots = 8192;
constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

constexpr uint32_t HashStep(uint32_t h, unsigned char c) { return (h ^ c) * kFnvPrime; }
constexpr size_t SlotOf(uint32_t h) { return (h ^ (h >> 13)) & (kSlots - 1); }

struct NameIndex {
  std::array<uint16_t, kSlots> row{};  // row + 1, 0 for an empty slot
  std::array<uint8_t, kNameCount> length{};
};

constexpr NameIndex MakeNameIndex() {
  NameIndex index{};
  for (size_t i = 0; i < kNameCount; ++i) {
    const char* name = kNames[i].name;
    uint32_t h = kFnvBasis;
    size_t n = 0;
    for (; name[n] != '\0'; ++n) h = HashStep(h, static_cast<unsigned char>(name[n]));
    index.length[i] = static_cast<uint8_t>(n);
    size_t slot = SlotOf(h);
    while (index.row[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    index.row[slot] = static_cast<uint16_t>(i + 1);
  }
  return index;
}
constexpr NameIndex kIndex = MakeNameIndex();

// Names are short (five letters on the average): a loop beats a call of memcmp.
inline bool SameName(const char* a, const unsigned char* b, size_t length) {
  for (size_t k = 0; k < length; ++k) {
    if (static_cast<unsigned char>(a[k]) != b[k]) return false;
  }
  return true;
}

// The row of the name of `length` bytes at `name` whose hash is `h`, or -1.
inline int FindName(const unsigned char* name, size_t length, uint32_t h) {
  for (size_t slot = SlotOf(h);; slot = (slot + 1) & (kSlots - 1)) {
    const int row = static_cast<int>(kIndex.row[slot]) - 1;
    if (row < 0) return -1;
    if (kIndex.length[static_cast<size_t>(row)] == length && SameName(kNames[row].name, name, length)) {
      return row;
    }
  }
}

// ---------------------------------------------------------------------------
// Numeric references.

constexpr int32_t kLowNumbers[0xA0] = {ZRV_HTML5_LOW_NUMBERS};
static_assert(kLowNumbers[0] == 0xFFFD && kLowNumbers[0x80] == 0x20AC && kLowNumbers[0x81] == 0x81 &&
              kLowNumbers[0x0D] == 0x0D && kLowNumbers[0x0B] == -1 && kLowNumbers[0x41] == 0x41);

// Any number past this counts as this: it decodes as U+FFFD all the same.
constexpr uint32_t kBeyondUnicode = 0x110000;

// Writes what the number `value` decodes to at `out`; returns the cursor past it.
inline unsigned char* PutNumber(uint32_t value, unsigned char* out) {
  if (value < 0xA0) {
    const int32_t cp = kLowNumbers[value];
    return cp < 0 ? out : PutUtf8(static_cast<uint32_t>(cp), out);
  }
  if ((value >= 0xD800 && value <= 0xDFFF) || value >= kBeyondUnicode) return PutUtf8(0xFFFD, out);
  if ((value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE) return out;
  return PutUtf8(value, out);
}

constexpr std::array<uint8_t, 256> MakeHexValues() {
  std::array<uint8_t, 256> v{};
  for (auto& x : v) x = 0xFF;
  for (int c = '0'; c <= '9'; ++c) v[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) v[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) v[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
  return v;
}
constexpr std::array<uint8_t, 256> kHexValues = MakeHexValues();

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads digits of `base` (10 or 16) from `at` on, while they last, into a value
// that stops growing past kBeyondUnicode; returns the position after them.
inline size_t ReadNumber(const unsigned char* in, size_t at, uint32_t base, uint32_t& value) {
  value = 0;
  for (;; ++at) {
    const uint32_t digit = kHexValues[in[at]];
    if (digit >= base) return at;
    value = value * base + digit;
    if (value > kBeyondUnicode) value = kBeyondUnicode;
  }
}

// The largest block either codec asks for: a result must fit a host string.
constexpr size_t kLargestBlock = 0x7FFFFFF0;

// ---------------------------------------------------------------------------
// Decoding.

// Decodes the reference whose "&" is at `amp` (any text at all may follow) and
// writes its characters at `out`, or the "&" alone when nothing there decodes.
// Returns the position in `in` after what it read; moves `out` past what it wrote.
// `in` is followed by a zero byte, which ends every scan.
inline size_t DecodeAt(const unsigned char* in, size_t amp, unsigned char*& out) {
  size_t at = amp + 1;
  const unsigned char c = in[at];
  if (c == '#') {
    ++at;
    uint32_t base = 10;
    if ((in[at] | 0x20) == 'x') {
      base = 16;
      ++at;
    }
    uint32_t value = 0;
    const size_t end = ReadNumber(in, at, base, value);
    if (end == at) {
      *out++ = '&';
      return amp + 1;
    }
    out = PutNumber(value, out);
    return in[end] == ';' ? end + 1 : end;
  }
  if (IsAlnum(c)) {
    // The name is read as far as letters and digits go; the standard's names
    // hold nothing else. A full name needs its ";"; else the longest legacy name
    // that begins the run counts, with what follows it left as text.
    std::array<uint32_t, kLongestLegacyName + 1> prefixHash;  // filled up to the run's length
    uint32_t h = kFnvBasis;
    size_t length = 0;
    while (IsAlnum(in[at + length])) {
      h = HashStep(h, in[at + length]);
      ++length;
      if (length <= kLongestLegacyName) prefixHash[length] = h;
    }
    if (in[at + length] == ';' && length <= kLongestName) {
      const int row = FindName(in + at, length, h);
      if (row >= 0) {
        const NameText& text = kNameTexts[static_cast<size_t>(row)];
        std::memcpy(out, text.bytes.data(), 8);
        out += text.length;
        return at + length + 1;
      }
    }
    for (size_t n = length < kLongestLegacyName ? length : kLongestLegacyName; n >= kShortestLegacyName; --n) {
      const int row = FindName(in + at, n, prefixHash[n]);
      if (row >= 0 && kNames[row].legacy) {
        const NameText& text = kNameTexts[static_cast<size_t>(row)];
        std::memcpy(out, text.bytes.data(), 8);
        out += text.length;
        return at + n;
      }
    }
  }
  *out++ = '&';
  return amp + 1;
}

// ---------------------------------------------------------------------------
// Encoding.

// What the encoder writes for each byte under each combination of options: the
// specials' references, and stops at what the driver must look at itself (an "&"
// when references are kept, the bytes of non-ASCII characters when they become
// references).
constexpr zrv::EscapeTable MakeEscapeTable(int options) {
  const bool quotes = (options & kHtml5QuotesAlone) == 0;
  const bool keep = (options & kHtml5KeepReferences) != 0;
  zrv::EscapeTable table{quotes ? zrv::StopSet({'&', '<', '>', '"', '\''}, (options & kHtml5AsciiOnly) != 0)
                                : zrv::StopSet({'&', '<', '>'}, (options & kHtml5AsciiOnly) != 0)};
  const auto put = [&table](unsigned char c, const char* text) {
    size_t n = 0;
    for (; text[n] != '\0'; ++n) table.text[c][n] = static_cast<unsigned char>(text[n]);
    table.length[c] = static_cast<uint8_t>(n);
  };
  if (keep) {
    table.stop['&'] = true;
  } else {
    put('&', "&amp;");
  }
  put('<', "&lt;");
  put('>', "&gt;");
  if (quotes) {
    put('"', "&quot;");
    put('\'', (options & kHtml5NamedApostrophe) != 0 ? "&apos;" : "&#x27;");
  }
  for (int b = 0x80; b < 0x100; ++b) table.stop[static_cast<size_t>(b)] = table.set.high;
  return table;
}

constexpr std::array<zrv::EscapeTable, kHtml5AllOptions + 1> MakeEscapeTables() {
  std::array<zrv::EscapeTable, kHtml5AllOptions + 1> tables{};
  for (int options = 0; options <= kHtml5AllOptions; ++options) {
    tables[static_cast<size_t>(options)] = MakeEscapeTable(options);
  }
  return tables;
}
constexpr std::array<zrv::EscapeTable, kHtml5AllOptions + 1> kEscapeTables = MakeEscapeTables();
static_assert(kEscapeTables[0].length['\''] == 6 && kEscapeTables[2].text['\''][1] == 'a' &&
              kEscapeTables[4].length['"'] == 0 && kEscapeTables[8].stop['&'] && kEscapeTables[1].stop[0xC3]);

// The code point of the UTF-8 sequence at `p` (lead byte 0x80 or more, `available`
// bytes from `p` on) and its length. A sequence that is not well-formed stands for
// U+FFFD over its longest start that some well-formed sequence has (at least one
// byte), as ICU and Python's "replace" count replacement characters.
inline size_t ReadSequence(const unsigned char* p, size_t available, uint32_t& cp) {
  const uint32_t lead = p[0];
  cp = 0xFFFD;
  size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  uint32_t value = lead & (0x7Fu >> need);
  for (size_t k = 1; k < need; ++k) {
    if (k >= available) return k;
    const unsigned char c = p[k];
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return k;
    value = value << 6 | (c & 0x3Fu);
  }
  cp = value;
  return need;
}

// Writes "&#N;" for the code point `cp` at `out` (at most 10 bytes).
inline unsigned char* PutDecimalReference(uint32_t cp, unsigned char* out) {
  unsigned char digits[8];
  size_t n = 0;
  do {
    digits[n++] = static_cast<unsigned char>('0' + cp % 10);
    cp /= 10;
  } while (cp != 0);
  *out++ = '&';
  *out++ = '#';
  while (n > 0) *out++ = digits[--n];
  *out++ = ';';
  return out;
}

// The length of the reference at `amp` that PHP's htmlspecialchars leaves alone
// when it does not double-encode, up to and with its ";", or 0 when there is none.
// Hexadecimal digits are read as strtol reads them in base 16, which takes a "0x"
// before them too ("&#x0x41;" is left alone); a number past U+10FFFF is none.
inline size_t KeptReferenceLength(const unsigned char* in, size_t amp) {
  size_t at = amp + 1;
  if (in[at] == '#') {
    ++at;
    uint32_t base = 10;
    if ((in[at] | 0x20) == 'x') {
      base = 16;
      ++at;
      if (kHexValues[in[at]] == 0xFF) return 0;
      if (in[at] == '0' && (in[at + 1] | 0x20) == 'x' && kHexValues[in[at + 2]] != 0xFF) at += 2;
    } else if (!IsDigit(in[at])) {
      return 0;
    }
    uint32_t value = 0;
    const size_t end = ReadNumber(in, at, base, value);
    if (in[end] != ';' || value >= kBeyondUnicode) return 0;
    return end + 1 - amp;
  }
  uint32_t h = kFnvBasis;
  size_t length = 0;
  while (IsAlnum(in[at + length])) {
    h = HashStep(h, in[at + length]);
    ++length;
  }
  if (length == 0 || in[at + length] != ';' || length > kLongestName) return 0;
  return FindName(in + at, length, h) >= 0 ? length + 2 : 0;
}

// A run of plain bytes is copied in slices of at most this many, so that the block
// need only hold one slice beyond what is written.
constexpr size_t kSlice = 65536;

}  // namespace

REALstringStruct* DecodingToHTML5(REALstringStruct* s) {
  if (s == nullptr) return nullptr;
  zrv::Html5Text text(s);
  const unsigned char* in = text.bytes();
  const size_t n = text.length();
  if (n == 0) return nullptr;
  // 6 bytes for every 5, and the few a vector store may write past a copy.
  const size_t bound = n + n / 5 + 64;
  const size_t size = bound < kLargestBlock ? bound : kLargestBlock;
  zrv::Html5Result block;
  if (!block.Start(size, size)) return nullptr;
  const zrv::Html5Kernels& kernels = zrv::ChosenHtml5Kernels();
  unsigned char* const base = block.base();
  unsigned char* out = base;
  size_t i = 0;
  while (i < n) {
    // A result past the block (only for texts near the largest host string whose
    // references grow them) fails as a whole.
    if (static_cast<size_t>(out - base) + (n - i) + 16 > size) return nullptr;
    const size_t copied = kernels.copy_to_byte(in + i, n - i, out, '&');
    out += copied;
    i += copied;
    if (i == n) break;
    i = DecodeAt(in, i, out);
  }
  const auto used = static_cast<size_t>(out - base);
  text.Release();
  return block.Finish(used);
}

REALstringStruct* EncodingToHTML5(REALstringStruct* s, int32_t options) {
  if (s == nullptr || options < 0 || options > kHtml5AllOptions) return nullptr;
  zrv::Html5Text text(s);
  const unsigned char* in = text.bytes();
  const size_t n = text.length();
  if (n == 0) return nullptr;
  const bool keepReferences = (options & kHtml5KeepReferences) != 0;
  const zrv::EscapeTable& table = kEscapeTables[static_cast<size_t>(options)];

  // Room for the text and an eighth more to start with, and address space set
  // aside for twice the text, more than markup grows to; a text that grows further
  // (up to six bytes for a byte of well-formed text, "'" to "&apos;", eight for an
  // ill-formed one, "&#65533;") moves its block as it grows.
  const size_t worst = n <= kSlice ? 6 * n + 32 : n > (kLargestBlock - 64) / 2 ? kLargestBlock : 2 * n + 64;
  // A text of one slice gets the room its escapes may take at once, so a short
  // call never resizes its block.
  const size_t wanted = n <= kSlice ? 6 * n + 32 : n + n / 8 + 64;
  const size_t first = wanted < worst ? wanted : worst;
  zrv::Html5Result block;
  if (!block.Start(first, worst)) return nullptr;
  const zrv::Html5Kernels& kernels = zrv::ChosenHtml5Kernels();
  size_t used = 0;
  size_t i = 0;
  while (i < n) {
    const size_t slice = n - i < kSlice ? n - i : kSlice;
    if (!block.Reserve(used + 6 * slice + 32, kLargestBlock)) return nullptr;
    size_t written = 0;
    const size_t read = kernels.escape(in + i, slice, block.base() + used, table, &written);
    used += written;
    i += read;
    if (read == slice) continue;
    // A stop: an "&" that may begin a kept reference, or a non-ASCII character.
    unsigned char* out = block.base() + used;
    if (in[i] == '&') {
      const size_t kept = keepReferences ? KeptReferenceLength(in, i) : 0;
      if (kept == 0) {
        std::memcpy(out, "&amp;", 5);
        used += 5;
        ++i;
        continue;
      }
      if (!block.Reserve(used + kept, kLargestBlock)) return nullptr;
      std::memcpy(block.base() + used, in + i, kept);
      used += kept;
      i += kept;
      continue;
    }
    uint32_t cp = 0;
    i += ReadSequence(in + i, n - i, cp);
    used = static_cast<size_t>(PutDecimalReference(cp, out) - block.base());
  }
  text.Release();
  return block.Finish(used);
}
