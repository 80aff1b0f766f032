#include "transfer/url.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/digits.h"
#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "transfer/url_kernels.h"

namespace {

using zrv::kHexPairs;
using zrv::LenientHexDigitValue;

using zrv::kUrlSafe;

constexpr EscapeText Itself(char c) { return {{c, '\0', '\0', '\0'}, 1}; }
constexpr EscapeText Escaped(unsigned char c) {
  return {{'%', kHexPairs[c][0], kHexPairs[c][1], '\0'}, 3};
}

constexpr std::array<EscapeText, 128> MakeEscapeTexts() {
  std::array<EscapeText, 128> rows{};
  for (size_t b = 0; b < rows.size(); ++b) {
    rows[b] = kUrlSafe[b] ? Itself(static_cast<char>(b)) : Escaped(static_cast<unsigned char>(b));
  }
  return rows;
}
constexpr std::array<EscapeText, 128> kInitialEscapeTexts = MakeEscapeTexts();
static_assert(kInitialEscapeTexts['A'].length == 1 && kInitialEscapeTexts['A'].text[0] == 'A');
static_assert(kInitialEscapeTexts['~'].length == 3 && kInitialEscapeTexts['~'].text[1] == '7' &&
              kInitialEscapeTexts['~'].text[2] == 'E');
static_assert(kInitialEscapeTexts[0].length == 3 && kInitialEscapeTexts[0].text[2] == '0');

// The texts of the bytes 128..255, always escaped, so that the encoder can pick a
// row for any byte without a branch.
constexpr std::array<EscapeText, 128> MakeHighEscapeTexts() {
  std::array<EscapeText, 128> rows{};
  for (size_t b = 0; b < rows.size(); ++b) rows[b] = Escaped(static_cast<unsigned char>(b + 128));
  return rows;
}
constexpr std::array<EscapeText, 128> kHighEscapeTexts = MakeHighEscapeTexts();
static_assert(kHighEscapeTexts[0].text[1] == '8' && kHighEscapeTexts[127].text[2] == 'F');

constexpr EscapeText kSpaceEscaped = Escaped(' ');
constexpr EscapeText kSpaceAsPlus = Itself('+');
constexpr EscapeText kPlusEscaped = Escaped('+');
constexpr EscapeText kPlusItself = Itself('+');

// Rows 32 and 43 for options & 3: form data (1) writes the space as "+" and so must
// escape the plus sign; 2 escapes both; 0 and 3 escape only the space.
void SetOptionRows(int32_t options) {
  const int32_t mode = options & 3;
  escapechars[' '] = mode == 1 ? kSpaceAsPlus : kSpaceEscaped;
  escapechars['+'] = (mode == 1 || mode == 2) ? kPlusEscaped : kPlusItself;
}


}  // namespace

std::array<EscapeText, 128> escapechars = kInitialEscapeTexts;

REALstringStruct* EncodingToURL1(REALstringStruct* s) { return EncodingToURL2(s, 0); }

REALstringStruct* EncodingToURL2(REALstringStruct* s, int32_t options) {
  if (s == nullptr) return nullptr;
  SetOptionRows(options);
  const StoredBytes in = ReadStoredBytes(s);
  // Bound first: every byte can grow to three characters.
  const int64_t buffer_bytes = zrv::UrlEncodingBufferBytes(in.length);
  if (buffer_bytes < 0) return nullptr;
  const auto length = static_cast<size_t>(in.length);
  UninitializedBuffer<char> out(static_cast<size_t>(buffer_bytes));
  if (!out) return nullptr;
  // Indexed by the high bit: random bytes would make a branch on it a coin toss.
  const EscapeText* const tables[2] = {escapechars.data(), kHighEscapeTexts.data()};
  char* next = out.get();
  size_t i = 0;
  // The rows other than the space's and the plus sign's are fixed, so those two
  // rows alone tell the kernel which bytes pass as themselves and what a space is.
  next = zrv::ChosenUrlKernels().encode_blocks(in.data, length, tables, escapechars['+'].length == 1,
                                               escapechars[' '].text[0] == '+', next, &i);
  for (; i < length; ++i) {
    const unsigned char b = in.data[i];
    const EscapeText& row = tables[b >> 7][b & 0x7F];
    std::memcpy(next, row.text, 4);
    next += row.length;
  }
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(next - out.get()), EncodingASCII);
}

REALstringStruct* DecodingToURL1(REALstringStruct* s) { return DecodingToURL2(s, 0); }

REALstringStruct* DecodingToURL2(REALstringStruct* s, int32_t options) {
  const StoredBytes in = ReadStoredBytes(s);
  if (in.length <= 0) return nullptr;
  const auto length = static_cast<size_t>(in.length);
  // Every step consumes at least one byte and writes exactly one.
  UninitializedBuffer<unsigned char> out(length);
  if (!out) return nullptr;
  const unsigned char plus = (options & 1) ? ' ' : '+';
  const unsigned char* text = in.data;
  unsigned char* next = out.get();
  size_t i = 0;
  while (i < length) {
    const unsigned char c = text[i];
    if (c == '%') {
      // A digit position past the end counts as a non-digit, and the walk ends.
      const uint8_t high = i + 1 < length ? LenientHexDigitValue(text[i + 1]) : 0;
      const uint8_t low = i + 2 < length ? LenientHexDigitValue(text[i + 2]) : 0;
      *next++ = static_cast<unsigned char>((high << 4) | low);
      i += 3;
    } else {
      *next++ = c == '+' ? plus : c;
      ++i;
    }
  }
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(next - out.get()), EncodingNone);
}
