// Plain models of the number texts, written after their description step by step
// with the C formatter (snprintf), fixed 500-byte buffers and a terminating zero
// byte moved to shorten the text. The tests compare the plug-in's results with
// them over many doubles.
#ifndef ZRV_TESTS_REFERENCE_NUMBER_FORMAT_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_NUMBER_FORMAT_REFERENCE_H_

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace zrv::reference {

// snprintf of `format` with `d` into `text`, except that a NaN is written with its
// sign ("-nan" when the sign bit is set), as glibc's formatter writes it: the C
// runtimes of Windows leave the sign out.
inline void Format(char* text, size_t size, const char* format, double d) {
  if (std::isnan(d)) {
    std::snprintf(text, size, "%s", std::signbit(d) ? "-nan" : "nan");
    return;
  }
  std::snprintf(text, size, format, d);
}

// The text of "%.99f", unshortened.
inline std::string Fixed99(double d) {
  char text[500] = {};
  Format(text, sizeof text, "%.99f", d);
  return text;
}

// StrZRV: "%.99f", then the zero pass, the digit cut and the repeat pass.
inline std::string Str(double d) {
  char text[500] = {};
  Format(text, sizeof text, "%.99f", d);

  // A run of 0s at the end shrinks to one 0.
  int e = static_cast<int>(std::strlen(text));
  while (e > 3 && text[e - 1] == '0') {
    if (text[e - 2] == '0') text[e - 1] = '\0';
    e--;
  }

  // The digit cut: 15 characters other than 0, counted over the integer part (the
  // sign included) and then from the first decimal that is not 0.
  char* point = std::strchr(text, '.');
  if (point != nullptr) {
    int c = 0;
    for (char* p = text; p < point; p++) {
      if (*p != '0') c++;
    }
    if (c >= 15) {
      *point = '\0';
    } else {
      int f = static_cast<int>(point - text) + 1;
      while (text[f] != '\0' && text[f] == '0') f++;
      const int keep = f + 15 - c;
      if (keep < static_cast<int>(std::strlen(text))) text[keep] = '\0';
    }
  }

  // The repeat pass: equal decimals at the end shrink to one; it never reaches
  // into the integer part, and a text without a point is left alone.
  point = std::strchr(text, '.');
  if (point != nullptr) {
    const int point_at = static_cast<int>(point - text);
    int n = static_cast<int>(std::strlen(text));
    while (n > 3 && n - 2 > point_at && text[n - 1] == text[n - 2]) {
      text[n - 1] = '\0';
      n--;
    }
  }
  return text;
}

// ScientificStrZRV: "%.Ne" into 499 bytes with the terminating zero; a negative
// count of digits is taken as 0.
inline std::string Scientific(double d, int digits) {
  if (digits < 0) digits = 0;
  char format[100] = {};
  std::snprintf(format, 99, "%%.%de", digits);
  char text[500] = {};
  Format(text, 499, format, d);
  return text;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_NUMBER_FORMAT_REFERENCE_H_
