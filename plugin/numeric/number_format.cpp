#include "numeric/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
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

// The digit cut and the repeat pass on a text that has a point at `point_at`.
// Returns the new length. A text that loses its point here is a whole number and
// goes back as it is: its last digits are its magnitude, not a run of decimals, so
// 12345678912345644 keeps its final 4.
size_t CutDigits(const char* text, size_t length, size_t point_at) {
  size_t significant = 0;
  for (size_t i = 0; i < point_at; ++i) significant += text[i] != '0';
  if (significant >= kKeptCharacters) return point_at;
  size_t first = point_at + 1;
  while (first < length && text[first] == '0') ++first;
  const size_t keep = first + kKeptCharacters - significant;
  if (keep < length) length = keep;
  // Repeat pass: a run of equal decimals at the end becomes one; it stops at the
  // point, so the integer part never loses a digit.
  while (length > 3 && length - 2 > point_at && text[length - 1] == text[length - 2]) --length;
  return length;
}

// The shortened text by way of the full "%.99f" text, for every double.
size_t ShortenedFromFixedText(double d, char* text) {
  size_t length = zrv::WriteFixed99(d, text);
  length = CollapseTrailingZeros(text, length);
  // Infinities and not-a-number have no point and pass unchanged.
  const auto* point = static_cast<const char*>(std::memchr(text, '.', length));
  if (point == nullptr) return length;
  return CutDigits(text, length, static_cast<size_t>(point - text));
}

#ifdef __SIZEOF_INT128__
__extension__ using Uint128 = unsigned __int128;
#else
// Targets without a 128-bit integer (32-bit x86) get the few operations the
// fraction below needs, on two 64-bit halves. Shift counts stay below 128.
class Uint128 {
 public:
  constexpr Uint128(uint64_t low = 0) : low_(low) {}  // NOLINT: stands in for an integer

  constexpr bool operator!=(Uint128 other) const {
    return high_ != other.high_ || low_ != other.low_;
  }
  // The low bits; callers take a value known to be small.
  constexpr explicit operator int() const { return static_cast<int>(low_); }

  friend constexpr Uint128 operator<<(Uint128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return Halves(a.low_ << (n - 64), 0);
    return Halves((a.high_ << n) | (a.low_ >> (64 - n)), a.low_ << n);
  }
  friend constexpr Uint128 operator>>(Uint128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return Halves(0, a.high_ >> (n - 64));
    return Halves(a.high_ >> n, (a.low_ >> n) | (a.high_ << (64 - n)));
  }
  friend constexpr Uint128 operator-(Uint128 a, Uint128 b) {
    return Halves(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
  }
  friend constexpr Uint128 operator&(Uint128 a, Uint128 b) {
    return Halves(a.high_ & b.high_, a.low_ & b.low_);
  }
  Uint128& operator&=(Uint128 other) { return *this = *this & other; }
  // Multiplies by a factor below 2^32, 32 bits of the low half at a time.
  Uint128& operator*=(uint32_t factor) {
    const uint64_t low_product = (low_ & 0xFFFFFFFFu) * factor;
    const uint64_t high_product = (low_ >> 32) * factor + (low_product >> 32);
    high_ = high_ * factor + (high_product >> 32);
    low_ = (high_product << 32) | (low_product & 0xFFFFFFFFu);
    return *this;
  }

 private:
  static constexpr Uint128 Halves(uint64_t high, uint64_t low) {
    Uint128 r(low);
    r.high_ = high;
    return r;
  }

  uint64_t high_ = 0;
  uint64_t low_;
};
#endif

// A finite double split at its point: integer + fraction / 2^fraction_bits, with the
// fraction in lowest terms, so that its decimal expansion has exactly fraction_bits
// digits (the last one a 5). The fraction's digits come out one at a time: each
// step moves the next one into the bits above the fraction.
struct BinaryParts {
  bool negative = false;
  uint64_t integer = 0;
  Uint128 fraction = 0;
  int fraction_bits = 0;

  bool FractionLeft() const { return fraction != 0; }
  // fraction_bits stays below 124, so ten times the fraction fits in 128 bits.
  char NextDecimal() {
    fraction *= 10;
    const auto digit = static_cast<char>('0' + static_cast<int>(fraction >> fraction_bits));
    fraction &= (Uint128{1} << fraction_bits) - 1;
    return digit;
  }
};

// Splits `d` when it is finite, its integer part fits in 64 bits and its fraction
// needs at most `max_fraction_bits` (below 124) bits; false for every other double.
bool SplitBinary(double d, int max_fraction_bits, BinaryParts* parts) {
  const auto bits = std::bit_cast<uint64_t>(d);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased_exponent == 0x7FF) return false;
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = biased_exponent - 1075;
  }
  parts->negative = (bits >> 63) != 0;
  if (mantissa == 0) return true;
  const int zeros = std::countr_zero(mantissa);
  mantissa >>= zeros;
  exponent += zeros;
  if (exponent >= 0) {
    if (static_cast<int>(std::bit_width(mantissa)) + exponent > 64) return false;
    parts->integer = mantissa << exponent;
    return true;
  }
  if (-exponent > max_fraction_bits) return false;
  parts->fraction_bits = -exponent;
  parts->integer = parts->fraction_bits < 64 ? mantissa >> parts->fraction_bits : 0;
  parts->fraction = mantissa & ((Uint128{1} << parts->fraction_bits) - 1);
  return true;
}

// The shortened text computed from the binary value, for the doubles whose integer
// part fits in 64 bits and whose exact expansion has at most 99 decimals (every
// double from 2^-46 to 2^64 in magnitude, and many smaller ones). For them "%.99f"
// rounds nothing, so the text is the exact digits, and only the digits that the cut
// keeps need to be made: a dozen or so instead of 99. Returns 0 for any other double.
size_t ShortenedFromBinary(double d, char* text) {
  BinaryParts parts;
  if (!SplitBinary(d, kFixedDecimals, &parts)) return 0;

  char* out = text;
  if (parts.negative) *out++ = '-';
  out = std::to_chars(out, out + 20, parts.integer).ptr;
  const auto point_at = static_cast<size_t>(out - text);
  size_t significant = 0;
  for (const char* p = text; p < out; ++p) significant += *p != '0';
  if (significant >= kKeptCharacters) return point_at;

  *out++ = '.';
  // All 99 decimals 0: the zero pass leaves one.
  if (!parts.FractionLeft()) {
    *out++ = '0';
    return point_at + 2;
  }
  const char* const decimals = out;
  size_t keep = zrv::kFixedTextCapacity;  // known once the first decimal other than 0 is
  while (parts.FractionLeft() && static_cast<size_t>(out - text) < keep) {
    const char digit = parts.NextDecimal();
    if (digit != '0' && keep == zrv::kFixedTextCapacity) {
      keep = static_cast<size_t>(out - text) + kKeptCharacters - significant;
    }
    *out++ = digit;
  }
  auto length = static_cast<size_t>(out - text);
  // Fewer than 99 decimals: the text had zeros after them, of which one stays.
  if (!parts.FractionLeft() && out - decimals < kFixedDecimals && length < keep) text[length++] = '0';
  while (length > 3 && length - 2 > point_at && text[length - 1] == text[length - 2]) --length;
  return length;
}

// The exponent texts that ScientificFromBinary makes itself: up to this many decimals,
// for doubles whose fraction has at most kShortFractionBits bits (every double from
// about 10^-20 to 2^64 in magnitude).
constexpr int kShortDecimals = 30;
constexpr int kShortFractionBits = 120;

// The exponent text from the exact digits of the binary value, rounded to nearest
// with ties to even as the C formatter rounds, for the doubles and counts named
// above; 0 for any other. The general formatter spends most of its time on work
// that a few decimals do not need.
size_t ScientificFromBinary(double d, int decimals, char* text) {
  BinaryParts parts;
  if (decimals > kShortDecimals || !SplitBinary(d, kShortFractionBits, &parts)) return 0;

  // The kept digits and the one after them, then whether anything but zeros follows.
  const int needed = decimals + 2;
  char digits[kShortDecimals + 2 + 20];
  int count = 0;
  int exponent = 0;
  bool beyond = false;
  if (parts.integer != 0) {
    count = static_cast<int>(std::to_chars(digits, digits + 20, parts.integer).ptr - digits);
    exponent = count - 1;
    for (int i = needed; i < count; ++i) beyond |= digits[i] != '0';
    if (count > needed) count = needed;
  } else if (parts.FractionLeft()) {
    exponent = -1;
    char digit;
    while ((digit = parts.NextDecimal()) == '0') --exponent;
    digits[count++] = digit;
  }
  while (count < needed) digits[count++] = parts.FractionLeft() ? parts.NextDecimal() : '0';
  beyond |= parts.FractionLeft();

  const char next = digits[decimals + 1];
  const bool odd = ((digits[decimals] - '0') & 1) != 0;
  if (next > '5' || (next == '5' && (beyond || odd))) {
    int i = decimals;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {  // 9.99... became 10.00...
      digits[0] = '1';
      ++exponent;
    }
  }

  char* out = text;
  if (parts.negative) *out++ = '-';
  *out++ = digits[0];
  if (decimals > 0) {
    *out++ = '.';
    std::memcpy(out, digits + 1, static_cast<size_t>(decimals));
    out += decimals;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) *out++ = '0';
  out = std::to_chars(out, out + 3, magnitude).ptr;
  return static_cast<size_t>(out - text);
}

// Infinities and not-a-number as the C formatter writes them ("inf", "-inf", "nan",
// "-nan"), or 0 for a finite `d`. libstdc++'s to_chars writes the same words;
// libc++'s names a NaN's kind ("-nan(ind)", "nan(snan)").
size_t NonFiniteText(double d, char* text) {
  if (std::isfinite(d)) return 0;
  char* out = text;
  if (std::signbit(d)) *out++ = '-';
  std::memcpy(out, std::isnan(d) ? "nan" : "inf", 3);
  return static_cast<size_t>(out + 3 - text);
}

}  // namespace

namespace zrv {

size_t WriteFixed99(double d, char* out) {
  // std::to_chars with a precision writes exactly the bytes of "%.99f" (the same
  // exact digits, ties to even; the words for infinities and not-a-number above) at
  // a fraction of snprintf's cost; a test holds the two together.
  if (const size_t length = NonFiniteText(d, out)) return length;
  const std::to_chars_result r =
      std::to_chars(out, out + kFixedTextCapacity, d, std::chars_format::fixed, kFixedDecimals);
  return static_cast<size_t>(r.ptr - out);
}

}  // namespace zrv

REALstringStruct* StrZRV(double d) {
  char text[zrv::kFixedTextCapacity];
  size_t length = ShortenedFromBinary(d, text);
  if (length == 0) length = ShortenedFromFixedText(d, text);
  return REALBuildUnicodeString(text, static_cast<int32_t>(length), EncodingASCII);
}

REALstringStruct* ScientificStrZRV(double d, int32_t digits) {
  // A negative count would make a format that the C formatter leaves undefined; the
  // text of a number with no decimals is what a caller asking for fewer than none
  // can use.
  int decimals = digits < 0 ? 0 : digits;
  if (decimals > kExactDecimals) decimals = kExactDecimals;

  char text[kScientificCapacity];
  size_t length = ScientificFromBinary(d, decimals, text);
  if (length == 0) length = NonFiniteText(d, text);
  if (length == 0) {
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, d, std::chars_format::scientific, decimals);
    length = static_cast<size_t>(r.ptr - text);
  }
  if (length > kScientificLimit) length = kScientificLimit;
  return REALBuildUnicodeString(text, static_cast<int32_t>(length), EncodingASCII);
}
