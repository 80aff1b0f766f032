// Plain models of the transfer encodings (hex, hex dump, quoted-printable, URL),
// written for clarity rather than speed: one byte at a time, std::string output,
// byte classes spelled as ranges rather than tables. The tests and the fuzzer
// compare the plug-in's fast paths against them. An empty result stands for the
// plug-in's nil. Inputs are expected to be small enough that no size limit applies.
#ifndef ZRV_TESTS_REFERENCE_TRANSFER_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_TRANSFER_REFERENCE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::reference {

inline constexpr std::string_view kDigits = "0123456789ABCDEF";

// The value of a hex digit of either case, or -1.
inline int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
inline int LenientDigitValue(unsigned char c) {
  const int v = DigitValue(c);
  return v < 0 ? 0 : v;
}

inline std::string HexEncode(std::string_view in) {
  std::string out;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::string HexDecode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    const int v = LenientDigitValue(static_cast<unsigned char>(in[i])) * 16 +
                  LenientDigitValue(static_cast<unsigned char>(in[i + 1]));
    out += static_cast<char>(v);
  }
  return out;
}

// The hex dump; `filler` empty means the default "0". hexlen and linelen must be
// positive.
inline std::string HexDump(std::string_view in, int hexlen, int linelen, std::string_view linestart,
                           std::string_view lineend, std::string_view spacer,
                           std::string_view filler) {
  if (filler.empty()) filler = "0";
  const std::string digits = HexEncode(in);
  std::string out;
  size_t pos = 0;
  size_t filler_pos = 0;
  auto next_char = [&]() -> char {
    if (pos < digits.size()) return digits[pos++];
    ++pos;
    const char c = filler[filler_pos];
    filler_pos = (filler_pos + 1) % filler.size();
    return c;
  };
  while (pos < digits.size()) {
    out += linestart;
    for (int g = 0; g < linelen; ++g) {
      if (g > 0) out += spacer;
      for (int k = 0; k < hexlen; ++k) out += next_char();
    }
    out += lineend;
  }
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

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

inline bool UrlWritesItself(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  return std::string_view("!*-.@_").find(static_cast<char>(c)) != std::string_view::npos;
}

inline std::string UrlEncode(std::string_view in, int32_t options) {
  const int mode = options & 3;
  std::string out;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' && mode == 1) {
      out += '+';
    } else if (c == '+' && (mode == 0 || mode == 3)) {
      out += '+';
    } else if (c != ' ' && c != '+' && UrlWritesItself(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

inline std::string UrlDecode(std::string_view in, int32_t options) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '%') {
      const int high = i + 1 < in.size() ? LenientDigitValue(static_cast<unsigned char>(in[i + 1])) : 0;
      const int low = i + 2 < in.size() ? LenientDigitValue(static_cast<unsigned char>(in[i + 2])) : 0;
      out += static_cast<char>(high * 16 + low);
      i += 3;
    } else if (c == '+' && (options & 1)) {
      out += ' ';
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_TRANSFER_REFERENCE_H_
