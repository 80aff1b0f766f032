#include "batch_lines.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "arguments.h"

namespace zrv::cli {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t SequenceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// A message on one line of a plain batch: line ends and tabs are the line's own
// separators, so they become blanks.
std::string Flattened(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return out;
}

// The plain text of a value, as `call --describe` prints it but without its newline.
std::string PlainValue(const std::optional<host::Value>& value) {
  if (!value) return {};
  std::string text = FormatValue(*value, StringStyle::kDescribe, false);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string JsonValue(const host::Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, host::StringRef>) {
          if (v.is_nil()) return "null";
          std::string out = "{\"encoding\":" + JsonString(host::EncodingName(v.encoding())) +
                            ",\"hex\":\"" + EncodeHex(v.bytes()) + "\"";
          if (IsWellFormedUtf8(v.bytes())) out += ",\"text\":" + JsonString(v.bytes());
          return out + "}";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no infinities or not-a-number: those go as the text zrv prints.
          if (!std::isfinite(v)) return JsonString(FormatDouble(v));
          return FormatDouble(v);
        } else {
          return std::to_string(v);
        }
      },
      value);
}

std::string JsonLineStart(size_t line) { return "{\"line\":" + std::to_string(line); }

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      uint64_t word = 0;
      for (size_t k = 0; k < 8; ++k) word |= uint64_t{static_cast<unsigned char>(bytes[i + k])} << (8 * k);
      if ((word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    if (i == bytes.size()) break;
    const size_t n = SequenceLength(bytes.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const size_t n = SequenceLength(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no character
      text.remove_prefix(1);
      continue;
    }
    const auto c = static_cast<unsigned char>(text.front());
    if (n > 1) {
      out.append(text.substr(0, n));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
    text.remove_prefix(n);
  }
  out.push_back('"');
  return out;
}

std::string BatchValueLine(BatchFormat format, size_t line, const std::optional<host::Value>& value,
                           const std::optional<host::RaisedException>& raised) {
  if (format == BatchFormat::kPlain) {
    if (!raised) return PlainValue(value) + "\n";
    return "raise " + Flattened(raised->class_name) + ": " + Flattened(raised->message.value_or("")) +
           "\t" + PlainValue(value) + "\n";
  }
  std::string out = JsonLineStart(line);
  if (value) out += ",\"result\":" + JsonValue(*value);
  if (raised) {
    out += ",\"raise\":{\"class\":" + JsonString(raised->class_name) +
           ",\"message\":" + (raised->message ? JsonString(*raised->message) : "null") + "}";
  }
  return out + "}\n";
}

std::string BatchErrorLine(BatchFormat format, size_t line, std::string_view message) {
  if (format == BatchFormat::kPlain) {
    return "error: line " + std::to_string(line) + ": " + Flattened(message) + "\n";
  }
  return JsonLineStart(line) + ",\"error\":" + JsonString(message) + "}\n";
}

std::string BatchBlankLine(BatchFormat format, size_t line) {
  return format == BatchFormat::kPlain ? "\n" : JsonLineStart(line) + "}\n";
}

}  // namespace zrv::cli
