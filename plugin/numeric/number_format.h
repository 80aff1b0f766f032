// Text of host doubles, in fixed and in exponent notation.
//
// `StrZRV` starts from the fixed-notation text of the double's exact binary value
// with 99 decimals ("%.99f") and shortens it by three character-level passes: a run
// of trailing zeros becomes one zero, the digits are cut (never rounded) to about 15
// places counted from the first digit that is not 0, and a run of equal decimals at
// the end becomes one. `ScientificStrZRV` is the exponent notation with a chosen
// number of decimals ("%.Ne"), cut after 498 characters. Both give ASCII text, with
// the hyphen-minus for a sign, and "inf", "-inf", "nan" or "-nan" for the values
// that have no digits. Neither keeps state between calls, allocates memory of its
// own or raises.
#ifndef ZRV_PLUGIN_NUMERIC_NUMBER_FORMAT_H_
#define ZRV_PLUGIN_NUMERIC_NUMBER_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "rb_plugin_interface.h"

// StrZRV(d)
// "StrZRV(d as double) as string": `d` in fixed notation, shortened, tagged
// EncodingASCII. Integral values keep one decimal 0; a value whose integer part has
// 15 or more characters other than 0 (a minus sign counts) loses its point and all
// decimals; otherwise the decimals keep their leading zeros and 15 further
// characters, less one for each character other than 0 before the point. Digits are
// truncated, not rounded. A value below half of 10^-99 in magnitude gives 0.0 or
// -0.0. The integer part is never shortened.
// Examples: 1.5 gives "1.50", 0.7 gives "0.69", 2/3 gives "0.6", 100 gives "100.0",
// 12345678912345644 gives "12345678912345644".
REALstringStruct* StrZRV(double d);

// ScientificStrZRV(d, digits)
// "ScientificStrZRV(d as double, digits as integer) as string": `d` in exponent
// notation with `digits` decimals, rounded to nearest with ties to even, tagged
// EncodingASCII: one digit, a point (none for 0 decimals), the decimals, then e,
// the exponent's sign and at least two exponent digits. A text longer than 498
// characters is cut after the 498th: from about 490 decimals on, the exponent is
// lost in part or whole (1.0 keeps it up to 492 decimals). A negative `digits`
// counts as 0.
// Examples: (1234.5678, 2) gives "1.23e+03"; (-1.5, 0) gives "-2e+00".
REALstringStruct* ScientificStrZRV(double d, int32_t digits);

namespace zrv {

// The longest text either function writes before it shortens it: the fixed text of
// the largest double has 309 integer digits, a sign, the point and 99 decimals.
inline constexpr size_t kFixedTextCapacity = 500;

// Writes the fixed-notation text of `d` with 99 decimals, as "%.99f" writes it, to
// `out` (kFixedTextCapacity bytes, no terminating zero) and returns its length.
// The one place that formats for `StrZRV`; tests compare it with the C formatter.
size_t WriteFixed99(double d, char* out);

}  // namespace zrv

#endif  // ZRV_PLUGIN_NUMERIC_NUMBER_FORMAT_H_
