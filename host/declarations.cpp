// Declarations in the host language, as plug-ins register their functions:
//
//   Name ( [param {, param}] ) [as type]      param = name as type [= default]
//
// Keywords, type names and function names ignore case; blanks may stand around
// every token. The types are string, integer, double and boolean. A default is an
// integer (decimal, optionally signed), a double ("1.5", "-2", "1e3"), true or
// false, or a quoted string in which a doubled quote stands for one ("say ""hi""").
// A default must suit its parameter's type, and once a parameter has a default
// every later one needs one too, since the host fills them in from the right.

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "host.h"
#include "runtime_internal.h"

namespace zrv::host {
namespace {

// Space and tab are the whole set. A line break between tokens is therefore no blank: Advance
// finds no token that starts with it and raises an error.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters and the underscore qualify, compared by value so that no locale matters.
// Bytes of 0x80 and above are refused in names and can stand only inside a quoted string.
bool IsIdentifierStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || IsDigit(c); }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Length of the number at the start of `text` ("-12", "1.5", ".5", "2e-3"), or 0.
// With `integer_only`, no fraction or exponent is taken.
size_t NumberLength(std::string_view text, bool integer_only) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // One count covers the digits on both sides of the point, so ".5" and "1." are numbers while "-"
  // and "." alone give 0.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (!integer_only && i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (!integer_only && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is scanned with a second index and taken only once it has a digit. "2e-3" gives
    // 4, but "2e" gives 1 and leaves the "e" for the next token.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exponent_digits = 0;
    while (j < text.size() && IsDigit(text[j])) ++j, ++exponent_digits;
    if (exponent_digits > 0) i = j;
  }
  return i;
}

// `digits` (a number as NumberLength takes it, without a plus sign) as a double, as
// std::from_chars reads it: nullopt for text that is not all number, and for a value
// beyond the double's range (too large, or so small that it reads as zero).
std::optional<double> ReadDouble(std::string_view digits) {
  double number = 0;
#if defined(__cpp_lib_to_chars)
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
#else
  // A C++ library without from_chars for floating point (libc++ before 20): strtod
  // in the C locale, whatever locale the process has chosen.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string text(digits);
  char* end = nullptr;
  errno = 0;
  number = strtod_l(text.c_str(), &end, c_locale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  // strtod also reports a subnormal result, which from_chars reads as it is.
  if (errno == ERANGE && (std::isinf(number) || number == 0)) return std::nullopt;
#endif
  return number;
}

// Length of the quoted string at the start of `text`, quotes included, or 0 when
// it is not closed.
size_t QuotedLength(std::string_view text) {
  // Starts at 1 because the caller must already know that text[0] is the opening quote; it is not
  // checked here. For four quotes in a row, the pair at 1 and 2 is skipped and the one at 3
  // closes, giving 4. Three in a row give 0, as the pair uses up the last quote.
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (i + 1 < text.size() && text[i + 1] == '"') {
      ++i;  // a doubled quote
      continue;
    }
    return i + 1;
  }
  return 0;
}

enum class TokenKind { kIdentifier, kNumber, kString, kLeftParen, kRightParen, kComma, kEquals, kEnd };

// The text is a view into the string being parsed, so a token is cheap to copy but valid only as
// long as that string lives. Columns count bytes, not characters.
struct Token {
  TokenKind kind;
  std::string_view text;
  size_t column;  // 1-based
};

std::string Describe(const Token& token) {
  if (token.kind == TokenKind::kEnd) return "the end of the text";
  std::string quoted;
  quoted.append(1, '"').append(token.text).append(1, '"');
  return quoted;
}

// Recursive descent with one token of lookahead: token_ is the next token not yet consumed, and
// each parsing method leaves it on the first token after its own part. The declaration it returns
// holds its names and default texts as copies, whereas the parser itself only views the caller's
// text.
class Parser {
 public:
  // Loads the first token, so text that starts with an unreadable character throws here, before
  // Parse runs.
  explicit Parser(std::string_view text) : text_(text) { Advance(); }

  Declaration Parse() {
    Declaration declaration;
    declaration.name = ExpectIdentifier("a function name");
    Expect(TokenKind::kLeftParen, "\"(\" after the function name");
    if (token_.kind != TokenKind::kRightParen) {
      while (true) {
        // The declaration is passed while still incomplete: its list holds just the earlier
        // parameters, which the checks on repeated names and on defaults rely on. After a comma
        // another parameter is required, so "f(a as integer,)" fails at the parenthesis.
        declaration.parameters.push_back(ParseParameter(declaration));
        if (token_.kind != TokenKind::kComma) break;
        Advance();
      }
    }
    Expect(TokenKind::kRightParen, "\",\" or \")\" after a parameter");
    if (IsKeyword("as")) {
      Advance();
      declaration.result = ParseType();
    }
    // Anything left over is an error, so a valid declaration followed by stray text is refused as
    // a whole.
    if (token_.kind != TokenKind::kEnd) Fail("\"as\" and a result type, or the end of the text");
    return declaration;
  }

 private:
  Parameter ParseParameter(const Declaration& declaration) {
    // Copied before ExpectIdentifier moves on, so that later errors can still point at the name's
    // column.
    const Token name_token = token_;
    Parameter parameter;
    parameter.name = ExpectIdentifier("a parameter name");
    for (const Parameter& earlier : declaration.parameters) {
      if (internal::EqualsIgnoringCase(earlier.name, parameter.name)) {
        FailAt(name_token, "a parameter name not used before");
      }
    }
    if (!IsKeyword("as")) Fail("\"as\" after the parameter name");
    Advance();
    parameter.type = ParseType();
    if (token_.kind == TokenKind::kEquals) {
      Advance();
      const Token value = token_;
      if (value.kind != TokenKind::kNumber && value.kind != TokenKind::kString &&
          !(value.kind == TokenKind::kIdentifier &&
            (IsKeyword("true") || IsKeyword("false")))) {
        Fail("a default value");
      }
      try {
        // Called only to check the value, and its result is dropped. The default is kept as source
        // text, quotes included, and ParseDefault can read that text again. The catch replaces its
        // error with one that gives the column and the whole declaration.
        ParseDefault(parameter.type, value.text);
      } catch (const HostError&) {
        FailAt(value, "a default that suits a parameter of type " +
                          std::string(TypeName(parameter.type)));
      }
      parameter.default_text = std::string(value.text);
      Advance();
    } else if (!declaration.parameters.empty() &&
               declaration.parameters.back().default_text.has_value()) {
      // Looking at the last parameter is enough: each one was checked against its predecessor, so
      // the first gap after a default is caught at once.
      FailAt(name_token, "only parameters with defaults after one with a default, but \"" +
                             parameter.name + "\" has none");
    }
    return parameter;
  }

  Type ParseType() {
    static constexpr std::pair<std::string_view, Type> kTypes[] = {
        {"string", Type::kString},
        {"integer", Type::kInteger},
        {"double", Type::kDouble},
        {"boolean", Type::kBoolean},
    };
    if (token_.kind == TokenKind::kIdentifier) {
      for (const auto& [name, type] : kTypes) {
        if (internal::EqualsIgnoringCase(token_.text, name)) {
          Advance();
          return type;
        }
      }
    }
    Fail("a type (string, integer, double or boolean)");
  }

  std::string ExpectIdentifier(std::string_view what) {
    if (token_.kind != TokenKind::kIdentifier) Fail(what);
    std::string name(token_.text);
    Advance();
    return name;
  }

  void Expect(TokenKind kind, std::string_view what) {
    if (token_.kind != kind) Fail(what);
    Advance();
  }

  bool IsKeyword(std::string_view keyword) const {
    return token_.kind == TokenKind::kIdentifier &&
           internal::EqualsIgnoringCase(token_.text, keyword);
  }

  // Being noreturn lets ParseType end in a call to it without a return value.
  [[noreturn]] void Fail(std::string_view expected) const { FailAt(token_, expected); }

  [[noreturn]] void FailAt(const Token& token, std::string_view expected) const {
    throw HostError("malformed declaration: expected " + std::string(expected) + " at column " +
                    std::to_string(token.column) + ", found " + Describe(token) + ", in \"" +
                    std::string(text_) + "\"");
  }

  // Replaces token_ with the next token. At the end of the text it yields kEnd with length 0, so
  // further calls keep yielding kEnd.
  void Advance() {
    while (position_ < text_.size() && IsBlank(text_[position_])) ++position_;
    const size_t start = position_;
    const std::string_view rest = text_.substr(start);
    size_t length = 0;
    TokenKind kind = TokenKind::kEnd;
    if (rest.empty()) {
      kind = TokenKind::kEnd;
    } else if (IsIdentifierStart(rest[0])) {
      kind = TokenKind::kIdentifier;
      while (length < rest.size() && IsIdentifierChar(rest[length])) ++length;
    } else if (rest[0] == '(' || rest[0] == ')' || rest[0] == ',' || rest[0] == '=') {
      kind = rest[0] == '('   ? TokenKind::kLeftParen
             : rest[0] == ')' ? TokenKind::kRightParen
             : rest[0] == ',' ? TokenKind::kComma
                              : TokenKind::kEquals;
      length = 1;
    } else if (rest[0] == '"') {
      kind = TokenKind::kString;
      length = QuotedLength(rest);
      if (length == 0) {
        FailAt({kind, rest, start + 1}, "a closing quote after the string that starts here");
      }
    } else if ((length = NumberLength(rest, false)) > 0) {
      kind = TokenKind::kNumber;
    } else {
      // The kind serves only the message: with kEnd, Describe would report the end of the text
      // instead of the offending character.
      FailAt({TokenKind::kString, rest.substr(0, 1), start + 1}, "a name, a value or punctuation");
    }
    token_ = {kind, rest.substr(0, length), start + 1};
    position_ = start + length;
  }

  std::string_view text_;
  size_t position_ = 0;
  Token token_{TokenKind::kEnd, {}, 1};
};

}  // namespace

namespace internal {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only ('A', 65, becomes 'a', 97); other bytes must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace internal

std::string_view TypeName(Type type) {
  switch (type) {
    case Type::kString:
      return "string";
    case Type::kInteger:
      return "integer";
    case Type::kDouble:
      return "double";
    case Type::kBoolean:
      return "boolean";
  }
  return "unknown";
}

// Relies on the order of the alternatives in Value, so reordering them means changing these cases
// too.
Type TypeOf(const Value& value) {
  switch (value.index()) {
    case 0:
      return Type::kString;
    case 1:
      return Type::kInteger;
    case 2:
      return Type::kDouble;
    default:
      return Type::kBoolean;
  }
}

Declaration ParseDeclaration(std::string_view text) { return Parser(text).Parse(); }

Value ParseDefault(Type type, std::string_view text) {
  const std::string_view value = TrimBlanks(text);
  auto fail = [&]() -> HostError {
    return HostError("the default \"" + std::string(value) + "\" is not a value of type " +
                     std::string(TypeName(type)));
  };
  switch (type) {
    case Type::kString: {
      if (value.size() < 2 || value.front() != '"' || QuotedLength(value) != value.size()) {
        throw fail();
      }
      std::string content;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        content.push_back(value[i]);
        if (value[i] == '"') ++i;  // the second quote of a doubled pair
      }
      // A literal in a declaration is program text, and program text is UTF-8.
      return MakeString(content, EncodingUTF8);
    }
    case Type::kBoolean:
      if (internal::EqualsIgnoringCase(value, "true")) return true;
      if (internal::EqualsIgnoringCase(value, "false")) return false;
      throw fail();
    case Type::kInteger: {
      if (value.empty() || NumberLength(value, true) != value.size()) throw fail();
      // from_chars takes a minus sign but no plus sign.
      const std::string_view digits = value.front() == '+' ? value.substr(1) : value;
      int32_t number = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (error != std::errc() || end != digits.data() + digits.size()) throw fail();
      return number;
    }
    case Type::kDouble: {
      if (value.empty() || NumberLength(value, false) != value.size()) throw fail();
      const std::optional<double> number = ReadDouble(value.front() == '+' ? value.substr(1) : value);
      if (!number) throw fail();
      return *number;
    }
  }
  throw fail();
}

}  // namespace zrv::host
