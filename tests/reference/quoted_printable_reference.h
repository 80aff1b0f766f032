// Plain models of the quoted-printable codec, written for clarity rather than speed:
// one byte at a time, std::string output, byte classes spelled as ranges rather than
// tables. The tests and the fuzzer compare the plug-in's fast paths against them. An
// empty result stands for the plug-in's nil. Inputs are expected to be small enough
// that no size limit applies.
#ifndef ZRV_TESTS_REFERENCE_QUOTED_PRINTABLE_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_QUOTED_PRINTABLE_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hex_reference.h"

namespace zrv::reference {

inline bool IsBreak(unsigned char c) { return c == '\r' || c == '\n'; }
inline bool IsPartner(unsigned char first, unsigned char second) {
  return (first == '\r' && second == '\n') || (first == '\n' && second == '\r');
}

// Quoted-printable text of `in` with the line length `line_length` (2 or more).
inline std::string QuotedPrintableEncode(std::string_view in, int64_t line_length) {
  std::string out;
  int64_t line = 0;
  unsigned char pending = 0;
  auto piece = [&](std::string_view text) {
    if (line + static_cast<int64_t>(text.size()) >= line_length - 1) {
      out += "=\r\n";
      line = 0;
    }
    line += static_cast<int64_t>(text.size());
    out += text;
  };
  auto escape = [&](unsigned char c) {
    const char text[3] = {'=', kDigits[c >> 4], kDigits[c & 15]};
    piece(std::string_view(text, 3));
  };
  auto flush_pending = [&]() {
    if (pending != 0) {
      const char text = static_cast<char>(pending);
      piece(std::string_view(&text, 1));
      pending = 0;
    }
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == ' ' || c == '\t') {
      flush_pending();
      pending = c;
    } else if (IsBreak(c)) {
      if (i + 1 < in.size() && IsPartner(c, static_cast<unsigned char>(in[i + 1]))) ++i;
      if (pending != 0) {
        escape(pending);
        pending = 0;
      }
      out += "\r\n";
      line = 0;
    } else if (c >= 33 && c <= 126 && c != '=') {
      flush_pending();
      const char text = static_cast<char>(c);
      piece(std::string_view(&text, 1));
    } else {
      flush_pending();
      escape(c);
    }
  }
  flush_pending();
  if (line > 0) out += "=\r\n";
  return out;
}

inline std::string QuotedPrintableDecode(std::string_view in) {
  std::string out;
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    const unsigned char c = at(i++);
    if (c == '=') {
      if (i >= in.size()) break;
      const unsigned char c1 = at(i++);
      if (c1 == ' ' || c1 == '\t') {
        while (i < in.size() && !IsBreak(at(i))) ++i;
        if (i < in.size()) {
          const unsigned char b = at(i++);
          if (i < in.size() && IsPartner(b, at(i))) ++i;
        }
      } else if (IsBreak(c1)) {
        if (i < in.size() && IsPartner(c1, at(i))) ++i;
      } else {
        if (i >= in.size()) break;
        const unsigned char c2 = at(i++);
        if (DigitValue(c1) >= 0 && DigitValue(c2) >= 0) {
          out += static_cast<char>(DigitValue(c1) * 16 + DigitValue(c2));
        }
      }
    } else if (IsBreak(c)) {
      if (i < in.size() && IsPartner(c, at(i))) ++i;
      out += '\n';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// `in` with every line break (CR, LF, CR LF, LF CR) written as one LF: what a
// quoted-printable round trip gives back.
inline std::string NormaliseLineBreaks(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (IsBreak(c)) {
      if (i + 1 < in.size() && IsPartner(c, static_cast<unsigned char>(in[i + 1]))) ++i;
      out += '\n';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_QUOTED_PRINTABLE_REFERENCE_H_
