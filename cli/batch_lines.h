// The lines `zrv batch` writes: one for every line it reads, blank ones included, so
// that output line N always answers input line N.
//
// Plain lines:
//   UTF8 C3A9                         a call's value, as `call --describe` prints it
//   raise CLASS: MESSAGE<TAB>VALUE    a call that raised; the value it still returned
//   error: line N: MESSAGE            a line that could not be called, or a call
//                                     whose answer cannot be trusted
//   (empty)                           a blank line
// JSON lines (`batch --json`), one object each:
//   {"line":N}
//   {"line":N,"result":R}             R: null for nil; {"encoding":"UTF8","hex":"C3A9",
//                                     "text":"é"} for a string ("text" only when its
//                                     bytes are well-formed UTF-8); a number for an
//                                     integer or a finite double; "inf", "-inf" or
//                                     "nan" for the others; true or false
//   {"line":N,"result":R,"raise":{"class":"C","message":"M"}}
//   {"line":N,"error":"MESSAGE"}
// Every line ends with a newline; nothing in a line is a newline, CR or (in a plain
// line) a tab that could be mistaken for one of the line's own separators.
#ifndef ZRV_CLI_BATCH_LINES_H_
#define ZRV_CLI_BATCH_LINES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host.h"

namespace zrv::cli {

enum class BatchFormat { kPlain, kJson };

// BatchValueLine()
//
// The line for a call on input line `line` that returned `value` (nullopt for a
// subroutine, which has none) and perhaps raised `raised`. Throws std::bad_alloc or
// std::length_error when a string's text does not fit in memory.
std::string BatchValueLine(BatchFormat format, size_t line, const std::optional<host::Value>& value,
                           const std::optional<host::RaisedException>& raised);

// BatchErrorLine()
//
// The line for input line `line` that gave no answer, for the reason `message`.
std::string BatchErrorLine(BatchFormat format, size_t line, std::string_view message);

// BatchBlankLine()
//
// The line that answers a blank input line.
std::string BatchBlankLine(BatchFormat format, size_t line);

// JsonString()
//
// `text` as a JSON string, quotes included. Bytes that are not well-formed UTF-8
// become U+FFFD, so the line stays valid JSON whatever a message quotes.
std::string JsonString(std::string_view text);

// IsWellFormedUtf8()
//
// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool IsWellFormedUtf8(std::string_view bytes);

}  // namespace zrv::cli

#endif  // ZRV_CLI_BATCH_LINES_H_
