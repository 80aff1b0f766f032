#include "numeric/number_format.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hoststring/result_strings.h"

namespace {

constexpr int kFixedDecimals = 99;

// `StrZRV` keeps this many characters other than 0, counted from the integer part's
// first such character (a sign counts) or, for a value below 1, from the first
// decimal that is not 0.
constexpr size_t kKeptCharacters = 15;

// The C formatter writes an exponent text into 499 bytes with its terminating zero.
constexpr size_t kScientificLimit = 498;

// Every double's exact value has at most 767 significant decimal digits, so with this
// many decimals or more the exponent notation is exact: it holds no rounding, only
// zeros after the last digit, and its first kScientificLimit characters are those of
// any larger precision. Formatting at most this many keeps the work and the buffer
// bounded whatever the caller asks for.
constexpr int kExactDecimals = 800;
// Sign, leading digit, point, the decimals, "e", the exponent's sign and 3 digits.
constexpr size_t kScientificCapacity = kExactDecimals + 8;

// Zero pass: a run of 0s at the end becomes one 0. The text always has a point
// followed by 99 decimals here; the scan stops at the first character that is not
// 0, so it never passes the point. Returns the new length.
size_t CollapseTrailingZeros(const char* text, size_t length) {
  size_t e = length;
  while (e > 3 && text[e - 1] == '0') {
    if (text[e - 2] == '0') length = e - 1;
    --e;
  }
  return length;
}

}  // namespace

namespace zrv {

size_t WriteFixed99(double d, char* out) {
  // std::to_chars with a precision writes exactly the bytes of "%.99f" (the same
  // exact digits, ties to even, the same words for infinities and not-a-number) at
  // a fraction of snprintf's cost; a test holds the two together.
  const std::to_chars_result r =
      std::to_chars(out, out + kFixedTextCapacity, d, std::chars_format::fixed, kFixedDecimals);
  return static_cast<size_t>(r.ptr - out);
}

}  // namespace zrv

REALstringStruct* StrZRV(double d) {
  char text[zrv::kFixedTextCapacity];
  size_t length = zrv::WriteFixed99(d, text);
  length = CollapseTrailingZeros(text, length);

  // Infinities and not-a-number have no point and pass unchanged.
  const auto* point = static_cast<const char*>(std::memchr(text, '.', length));
  if (point != nullptr) {
    const auto point_at = static_cast<size_t>(point - text);
    size_t significant = 0;
    for (size_t i = 0; i < point_at; ++i) significant += text[i] != '0';
    if (significant >= kKeptCharacters) {
      length = point_at;
    } else {
      size_t first = point_at + 1;
      while (first < length && text[first] == '0') ++first;
      const size_t keep = first + kKeptCharacters - significant;
      if (keep < length) length = keep;
    }

    // Repeat pass: a run of equal decimals at the end becomes one. It stops at the
    // point: the integer part is the number's magnitude and never loses a digit,
    // which is also why a text that lost its point in the cut keeps every digit
    // (12345678912345644 stays as it is rather than dropping its last 4).
    while (length > 3 && length - 2 > point_at && text[length - 1] == text[length - 2]) --length;
  }
  return REALBuildUnicodeString(text, static_cast<int32_t>(length), EncodingASCII);
}

REALstringStruct* ScientificStrZRV(double d, int32_t digits) {
  // A negative count would make a format that the C formatter leaves undefined; the
  // text of a number with no decimals is what a caller asking for fewer than none
  // can use.
  int decimals = digits < 0 ? 0 : digits;
  if (decimals > kExactDecimals) decimals = kExactDecimals;

  char text[kScientificCapacity];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, d, std::chars_format::scientific, decimals);
  size_t length = static_cast<size_t>(r.ptr - text);
  if (length > kScientificLimit) length = kScientificLimit;
  return REALBuildUnicodeString(text, static_cast<int32_t>(length), EncodingASCII);
}
