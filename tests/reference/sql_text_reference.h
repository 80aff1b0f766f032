// Plain models of the SQL text helpers, one byte at a time and written for clarity
// rather than speed. An empty result stands for the plug-in's nil.
#ifndef ZRV_TESTS_REFERENCE_SQL_TEXT_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_SQL_TEXT_REFERENCE_H_

#include <string>
#include <string_view>

namespace zrv::reference {

// MySQL's backslash escapes undone; a pair that is no escape is kept whole, and a
// backslash that ends the input is kept alone.
inline std::string MySQLDecode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (i + 1 == in.size()) {
      out += '\\';
      break;
    }
    const char next = in[++i];
    switch (next) {
      case '0': out += '\0'; break;
      case '\'': case '"': case '%': case '\\': case '_': out += next; break;
      case 'Z': out += '\x1a'; break;
      case 'b': out += '\b'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

// TRUE and FALSE (in any case) outside quotes, standing between separators, as 1
// and 0.
inline std::string SQLReplaceBoolean(std::string_view s) {
  auto separator = [](char c) {
    return static_cast<signed char>(c) <= 0x20 || c == '(' || c == ')' || c == ',' || c == ';';
  };
  // The word at `at` in either case, followed by a separator inside the input.
  auto word_at = [&](size_t at, std::string_view word) {
    if (at + word.size() >= s.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if ((static_cast<unsigned char>(s[at + k]) | 0x20) != static_cast<unsigned char>(word[k])) return false;
    }
    return separator(s[at + word.size()]);
  };
  std::string out;
  bool in_double = false, in_single = false;
  int position = 1;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' && !in_single) in_double = !in_double;
    if (c == '\'' && !in_double) in_single = !in_single;
    if (separator(c)) {
      out += c;
      position = 0;
      ++i;
    } else if (in_double || in_single || position != 1) {
      out += c;
      ++i;
    } else if (word_at(i, "false")) {
      out += '0';
      i += 5;
    } else if (word_at(i, "true")) {
      out += '1';
      i += 4;
    } else {
      out += c;
      ++i;
    }
    ++position;
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_SQL_TEXT_REFERENCE_H_
