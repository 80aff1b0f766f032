// Large calls of every row, and what a row may answer when memory runs short.
//
// Each row gets arguments that make it take as much memory as its inputs allow:
// long texts of markup, non-ASCII and supplementary characters, blanks and line
// breaks (so that the growing outputs grow, the conversions convert and every
// escape is taken), the dump with pieces around every group, a random string of
// the largest length asked for. When memory runs short, a row must give its
// failure result, which is one of:
//   - nil, for a row with a string result;
//   - the result it gives when a string argument reads as empty, which is how a
//     text view whose form cannot be had reads (one argument alone, or all of
//     them when the host's conversions fail for every argument);
//   - for the two similarity measures, "OutOfMemoryException" with its message
//     and the value that goes with it (0.0 for Jaro-Winkler, 1.0 for the edit
//     distance);
//   - the ordinary result, for a row that did not need the memory refused (the
//     comparisons allocate nothing; a lookup index that cannot be had is only a
//     shortcut).
// Anything else — a crash, a leak, a result of another type, another exception,
// a truncated or otherwise different result — is a fault.
#ifndef ZRV_TESTS_DIFFERENTIAL_MEMORY_PRESSURE_CASES_H_
#define ZRV_TESTS_DIFFERENTIAL_MEMORY_PRESSURE_CASES_H_

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "plugin_fixture.h"

namespace zrv::testing {

constexpr std::string_view kOutOfMemoryClass = "OutOfMemoryException";
constexpr std::string_view kOutOfMemoryMessage = "Failed to allocate memory for temporary buffer.";

// `bytes` bytes (rounded down to whole characters) of text that every codec has
// work with.
inline std::string LargeText(size_t bytes) {
  static constexpr std::string_view kPiece =
      "a<b c=\"d\">&amp;\t=41%4a+ \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 it's TRUE\\n\r\n<i>x</i> \xef\xbf\xbd";
  std::string out;
  out.reserve(bytes + kPiece.size());
  while (out.size() + kPiece.size() <= bytes) out += kPiece;
  while (out.size() < bytes) out += 'z';
  return out;
}

// The similarity measures keep a matrix of (la + 1)·(lb + 1) cells or scan a
// window of half the longer length: their large arguments are counted in
// characters, few enough for the ordinary call to finish in time.
inline bool IsSimilarityRow(int row) { return row == 1 || row == 2; }
// Rows whose large arguments are counted in characters: the two above and the
// configurable measures (58 to 60), whose time grows with the product of the lengths.
inline bool IsMeasuredInCharacters(int row) { return IsSimilarityRow(row) || (row >= 58 && row <= 60); }

// The arguments of a large call of `row`: strings of about `bytes` bytes of UTF-8
// (or `similarity_characters` for the similarity rows), converted to `encoding`:
// UTF-8 strings are read in place where a row can, UTF-16 ones take the text
// views' conversions and 32-bit forms.
inline std::vector<host::Value> LargeArguments(int row, const host::Declaration& declaration, size_t bytes,
                                               size_t similarity_characters, uint32_t encoding = EncodingUTF8) {
  std::vector<host::Value> args;
  size_t string_index = 0;
  for (const host::Parameter& p : declaration.parameters) {
    switch (p.type) {
      case host::Type::kString: {
        std::string text;
        if (IsMeasuredInCharacters(row)) {
          // Two texts of many distinct characters that share most of them in other
          // orders, so that neither measure stops early and the tables kept per
          // distinct character are as large as they get.
          for (size_t i = 0; i < similarity_characters; ++i) {
            const auto c = static_cast<char32_t>(0x4E00 + (i * (string_index + 3) + string_index) % 20000);
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
          }
        } else if (row == 28 && string_index > 0) {
          // The dump's pieces: line start, line end, spacer, filler.
          static constexpr std::string_view kPieces[] = {"<", "|\r\n", " ", "xy"};
          text = std::string(kPieces[(string_index - 1) % 4]);
        } else if (row == 39 && string_index > 0) {
          text = "[tag]";
        } else if (row == 48 && string_index > 0) {
          text = "<b><i>";  // the allowed tags: a list, not a text
        } else if (row == 8 && string_index > 0) {
          text = "<i>x</i>";
        } else {
          // Every argument of the concatenations large: the sum is what counts.
          text = LargeText(row >= 40 && row <= 44 ? bytes / 4 : bytes);
        }
        args.push_back(encoding == EncodingUTF8 ? Text(text) : Encoded(text, encoding));
        ++string_index;
        break;
      }
      case host::Type::kInteger: {
        int32_t v = 1;
        if (p.name == "hexlen") v = 2;
        if (p.name == "linelen") v = 16;
        if (p.name == "options") v = 2;
        if (p.name == "LineLen" || p.name == "lineLength") v = 76;
        if (p.name == "replacevalue") v = 46;
        if (p.name == "digits") v = 15;
        if (p.name == "Length" || p.name == "length") v = static_cast<int32_t>(bytes);
        // The reference for each character without a byte: the longest output.
        if (p.name == "unmappable") v = 2;
        args.push_back(v);
        break;
      }
      case host::Type::kDouble:
        args.push_back(-1.2345678901234567e300);
        break;
      case host::Type::kBoolean:
        args.push_back(false);
        break;
    }
  }
  return args;
}

// `args` with string argument `which` (counted among the strings) empty, or with
// every string empty for nullopt. An empty string keeps its argument's encoding.
inline std::vector<host::Value> Emptied(const std::vector<host::Value>& args, std::optional<size_t> which) {
  std::vector<host::Value> out = args;
  size_t string_index = 0;
  for (host::Value& v : out) {
    auto* s = std::get_if<host::StringRef>(&v);
    if (s == nullptr) continue;
    if (!which.has_value() || *which == string_index) v = host::MakeString("", s->encoding());
    ++string_index;
  }
  return out;
}

inline size_t StringCount(const std::vector<host::Value>& args) {
  size_t n = 0;
  for (const host::Value& v : args) n += std::holds_alternative<host::StringRef>(v) ? 1u : 0u;
  return n;
}

inline bool SameValue(const host::Value& a, const host::Value& b) {
  if (a.index() != b.index()) return false;
  if (const auto* s = std::get_if<host::StringRef>(&a)) {
    const auto& t = std::get<host::StringRef>(b);
    return s->is_nil() == t.is_nil() && s->bytes() == t.bytes() && s->encoding() == t.encoding();
  }
  if (const auto* d = std::get_if<double>(&a)) return std::bit_cast<uint64_t>(*d) == std::bit_cast<uint64_t>(std::get<double>(b));
  if (const auto* i = std::get_if<int32_t>(&a)) return *i == std::get<int32_t>(b);
  return std::get<bool>(a) == std::get<bool>(b);
}

inline std::string Shown(const host::Value& v) {
  if (const auto* s = std::get_if<host::StringRef>(&v)) {
    if (s->is_nil()) return "nil";
    return host::EncodingName(s->encoding()) + " string of " + std::to_string(s->bytes().size()) + " bytes";
  }
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  return std::get<bool>(v) ? "true" : "false";
}

// What a large call of a row may answer under memory pressure, worked out from
// ordinary calls.
struct PressureAnswers {
  int row = 0;
  host::Value ordinary;             // the result with all the memory it asks for
  std::vector<host::Value> emptied;  // results with string arguments read as empty
  int32_t random_length = -1;       // rows 5 and 57: the length a result must have
  std::optional<host::Value> failure;  // a row's own failure result, where it has one
};

// `call` makes an ordinary call (no pressure) of the row with the given arguments.
inline PressureAnswers AnswersFor(int row, const std::vector<host::Value>& args,
                                  const std::function<host::CallResult(const std::vector<host::Value>&)>& call) {
  PressureAnswers answers;
  answers.row = row;
  // The configurable similarity rows give 0 when their working memory cannot be had.
  if (row == 58 || row == 60) answers.failure = 0.0;
  if (row == 59) answers.failure = int32_t{0};
  if (row == 5 || row == 57) {
    answers.random_length = std::get<int32_t>(args[0]);
    answers.ordinary = host::StringRef();
    return answers;
  }
  answers.ordinary = call(args).value;
  const size_t strings = StringCount(args);
  for (size_t i = 0; i < strings; ++i) answers.emptied.push_back(call(Emptied(args, i)).value);
  if (strings > 1) answers.emptied.push_back(call(Emptied(args, std::nullopt)).value);
  return answers;
}

// How a row answered under memory pressure.
enum class PressureOutcome { kNil, kReadAsEmpty, kRaised, kOrdinary, kWrong };

inline const char* OutcomeName(PressureOutcome outcome) {
  switch (outcome) {
    case PressureOutcome::kNil: return "nil";
    case PressureOutcome::kReadAsEmpty: return "read as empty";
    case PressureOutcome::kRaised: return "raised";
    case PressureOutcome::kOrdinary: return "its result";
    case PressureOutcome::kWrong: return "wrong";
  }
  return "?";
}

// Checks a call made under memory pressure and tells how the row answered.
inline PressureOutcome ExpectFailureResult(const PressureAnswers& answers, const host::CallResult& got) {
  const int row = answers.row;
  if (got.exception.has_value()) {
    EXPECT_TRUE(IsSimilarityRow(row)) << "raised " << got.exception->class_name;
    EXPECT_EQ(got.exception->class_name, kOutOfMemoryClass);
    EXPECT_EQ(got.exception->message, std::optional<std::string>(std::string(kOutOfMemoryMessage)));
    const double want = row == 1 ? 0.0 : 1.0;
    EXPECT_TRUE(SameValue(got.value, want)) << "the value raised with: " << Shown(got.value);
    return PressureOutcome::kRaised;
  }
  if (got.value.index() != answers.ordinary.index()) {
    ADD_FAILURE() << "a result of another type";
    return PressureOutcome::kWrong;
  }
  if (const auto* s = std::get_if<host::StringRef>(&got.value)) {
    if (s->is_nil()) return PressureOutcome::kNil;
    if (answers.random_length >= 0) {
      EXPECT_EQ(s->bytes().size(), static_cast<size_t>(answers.random_length));
      return PressureOutcome::kOrdinary;
    }
  }
  for (const host::Value& v : answers.emptied) {
    if (SameValue(got.value, v)) return PressureOutcome::kReadAsEmpty;
  }
  if (SameValue(got.value, answers.ordinary)) return PressureOutcome::kOrdinary;
  if (answers.failure.has_value() && SameValue(got.value, *answers.failure)) return PressureOutcome::kNil;
  ADD_FAILURE() << "row " << row << " gave " << Shown(got.value) << ", neither its failure result nor its result ("
                << Shown(answers.ordinary) << ")";
  return PressureOutcome::kWrong;
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_DIFFERENTIAL_MEMORY_PRESSURE_CASES_H_
