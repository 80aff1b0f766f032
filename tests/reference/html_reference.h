// Plain models of the HTML entity codec and of tag removal, written for clarity
// rather than speed: one unit at a time, lookups by walking a table from its first
// row, std::string output. The tests compare the plug-in's scans, direct index and
// name hash against them. An empty result stands for the plug-in's nil.
#ifndef ZRV_TESTS_REFERENCE_HTML_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_HTML_REFERENCE_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "html_entities_reference.h"
#include "utf8.h"

namespace zrv::reference {

// The index of the first row of a table that ends in a row without a name whose
// code is `code`, or -1: the in-order walk that any faster lookup must agree with.
template <typename Row>
int WalkForCode(const Row* rows, uint16_t code) {
  for (int i = 0; rows[i].name != nullptr; ++i) {
    if (rows[i].code == code) return i;
  }
  return -1;
}

// The same walk by name, each unit compared with the name's character.
template <typename Row>
int WalkForName(const Row* rows, std::u16string_view run) {
  for (int i = 0; rows[i].name != nullptr; ++i) {
    const std::string_view name = rows[i].name;
    if (name.size() != run.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = run[k] == static_cast<unsigned char>(name[k]);
    if (same) return i;
  }
  return -1;
}

// The entity of `code` in the independent copy, or nullptr.
inline const HtmlEntity* EntityOfCode(uint16_t code) {
  for (const HtmlEntity& e : kHtmlEntities) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

inline const HtmlEntity* EntityOfName(std::u16string_view run) {
  for (const HtmlEntity& e : kHtmlEntities) {
    const std::string_view name = e.name;
    if (name.size() == run.size() &&
        std::equal(name.begin(), name.end(), run.begin(),
                   [](char c, char16_t u) { return static_cast<unsigned char>(c) == u; })) {
      return &e;
    }
  }
  return nullptr;
}

// The encoder's output for UTF-16 units: ASCII text.
inline std::string HtmlEncode(std::u16string_view units) {
  std::string out;
  size_t i = 0;
  if (!units.empty() && (units[0] == 0xFEFF || units[0] == 0xFFFE)) i = 1;
  for (; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == 0x27) {
      out += "&#39;";
    } else if (const HtmlEntity* e = EntityOfCode(u)) {
      out += '&';
      out += e->name;
      out += ';';
    } else if (u <= 0x7F) {
      out += static_cast<char>(u);
    } else {
      char text[16];
      std::snprintf(text, sizeof text, "&#%u;", static_cast<unsigned>(u));
      out += text;
    }
  }
  return out;
}

// What one run between "&" and ";" decodes to, or nullopt.
inline std::optional<std::u16string> HtmlDecodeRun(std::u16string_view run) {
  if (run.empty() || run.size() > 8) return std::nullopt;
  if (const HtmlEntity* e = EntityOfName(run)) return std::u16string(1, static_cast<char16_t>(e->code));
  if (run[0] != u'#' || run.size() > 6) return std::nullopt;
  const bool hex = run.size() >= 2 && run[1] == u'x';
  uint32_t value = 0;
  bool minus = false;
  for (size_t k = hex ? 2 : 1; k < run.size(); ++k) {
    const char16_t c = run[k];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (c == u'-') {
      minus = true;
    } else if (digit < 0) {
      break;
    } else {
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
  }
  if (minus || value == 0) return std::nullopt;
  if (value <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(value));
  const uint32_t v = value - 0x10000;
  return std::u16string{static_cast<char16_t>(0xD800 + (v >> 10)),
                        static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

// The decoder's output for UTF-16 units.
inline std::u16string HtmlDecode(std::u16string_view units) {
  std::u16string out;
  size_t i = 0;
  while (i < units.size()) {
    if (units[i] != u'&') {
      out += units[i++];
      continue;
    }
    const size_t semicolon = units.find(u';', i + 1);
    const size_t end = semicolon == std::u16string_view::npos ? units.size() : semicolon;
    const std::optional<std::u16string> decoded = HtmlDecodeRun(units.substr(i + 1, end - i - 1));
    if (!decoded) {
      out += u'&';
      ++i;
      continue;
    }
    out += *decoded;
    i = semicolon == std::u16string_view::npos ? end : end + 1;
  }
  return out;
}

// Tag removal over bytes: the replacement up to its first NUL for each byte inside
// a tag; an empty one writes nothing.
inline std::string RemoveTags(std::string_view text, std::string_view replacement) {
  const size_t nul = replacement.find('\0');
  if (nul != std::string_view::npos) replacement = replacement.substr(0, nul);
  std::string out;
  int depth = 0;
  for (char c : text) {
    if (c == '>') {
      --depth;
    } else if (c == '<') {
      ++depth;
    } else if (depth == 0) {
      out += c;
    } else {
      out += replacement;
    }
  }
  return out;
}

// UTF-16 units as UTF-8, an unpaired surrogate as U+FFFD (as the host converts it).
inline std::string Utf8(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((uint32_t{u} - 0xD800) << 10) + (uint32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace zrv::reference

#endif  // ZRV_TESTS_REFERENCE_HTML_REFERENCE_H_
