// The README's table of functions, read as a test: every row names its place in
// the complete table, its exact declaration and one example, and every example is
// run through the built zrv (where zrv is not built, through zrv's own argument
// reading and printing in this process: readme_example_runner.h) with its output
// compared to what the README shows. A row added to the README is checked as soon
// as it is there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "golden_table.h"
#include "host.h"
#include "readme_example_runner.h"
#include "shell_words.h"

namespace zrv::testing {
namespace {

constexpr std::string_view kArrow = " \u2192 ";

struct ReadmeRow {
  int line = 0;  // in README.md, for the failure report
  std::string row;
  std::string declaration;
  std::string example;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cells of a table line; "\|" is a pipe inside a cell, not a border.
std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  for (std::string& c : cells) {
    const size_t first = c.find_first_not_of(' ');
    const size_t last = c.find_last_not_of(' ');
    c = first == std::string::npos ? "" : c.substr(first, last - first + 1);
  }
  return cells;
}

// The rows of the table under "## Functions", up to the first line that is not
// part of the table.
std::vector<ReadmeRow> FunctionRows(const std::string& readme) {
  std::vector<ReadmeRow> rows;
  std::istringstream in(readme);
  std::string line;
  int number = 0;
  bool in_section = false;
  bool in_table = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("## ", 0) == 0) {
      if (in_section) break;
      in_section = line == "## Functions";
      continue;
    }
    if (!in_section) continue;
    if (line.rfind("|", 0) != 0) {
      if (in_table) break;
      continue;
    }
    in_table = true;
    const std::vector<std::string> cells = Cells(line);
    if (cells.empty() || cells[0] == "Row" || cells[0].rfind("---", 0) == 0) continue;
    ReadmeRow row;
    row.line = number;
    row.row = cells[0];
    if (cells.size() > 1) row.declaration = cells[1];
    if (cells.size() > 2) row.example = cells[2];
    rows.push_back(row);
  }
  return rows;
}

// The text of a cell written as one code span, or nullopt.
std::optional<std::string> CodeSpan(std::string_view cell) {
  if (cell.size() < 2 || cell.front() != '`' || cell.back() != '`') return std::nullopt;
  const std::string_view inner = cell.substr(1, cell.size() - 2);
  if (inner.find('`') != std::string_view::npos) return std::nullopt;
  return std::string(inner);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

TEST(ReadmeExamplesTest, EveryRowHasItsDeclarationAndARunnableExample) {
  const std::vector<ReadmeRow> rows = FunctionRows(ReadFile(ZRV_README));
  ASSERT_FALSE(rows.empty()) << "no table under \"## Functions\" in " << ZRV_README;
  int previous = 0;
  // One row's failure ends the checks of that row only: every row is reported.
  for (const ReadmeRow& r : rows) [&] {
    SCOPED_TRACE("README.md line " + std::to_string(r.line) + ", row " + r.row);
    char* end = nullptr;
    const long row = std::strtol(r.row.c_str(), &end, 10);
    ASSERT_TRUE(!r.row.empty() && *end == '\0' && HasGoldenRow(static_cast<int>(row)))
        << "not a row number: " << r.row;
    EXPECT_GT(row, previous) << "rows out of table order";
    previous = static_cast<int>(row);

    const std::optional<std::string> declaration = CodeSpan(r.declaration);
    ASSERT_TRUE(declaration.has_value()) << "the declaration is not one code span: " << r.declaration;
    EXPECT_EQ(*declaration, GoldenDeclaration(static_cast<int>(row)));
    const host::Declaration parsed = host::ParseDeclaration(GoldenDeclaration(static_cast<int>(row)));

    // The example: `ARGS` → `OUTPUT`, each one code span.
    const size_t arrow = r.example.find(kArrow);
    ASSERT_NE(arrow, std::string::npos) << "no example of the form `ARGS` \u2192 `OUTPUT`: " << r.example;
    const std::optional<std::string> command = CodeSpan(r.example.substr(0, arrow));
    const std::optional<std::string> shown = CodeSpan(r.example.substr(arrow + kArrow.size()));
    ASSERT_TRUE(command.has_value() && shown.has_value())
        << "the call and its output must each be one code span: " << r.example;
    const std::optional<std::vector<std::string>> words = ShellWords(*command);
    ASSERT_TRUE(words.has_value()) << "unbalanced quotes: " << *command;

    // The example calls this row: its name, and as many arguments as the row takes
    // (fewer only where the rest have defaults).
    size_t at = 0;
    bool string_as_bytes = true;
    while (at < words->size() && ((*words)[at] == "--hex" || (*words)[at] == "--describe")) {
      string_as_bytes = false;
      ++at;
    }
    ASSERT_LT(at, words->size()) << "no function named: " << *command;
    EXPECT_TRUE(SameName((*words)[at], parsed.name)) << (*words)[at] << " is not " << parsed.name;
    const size_t given = words->size() - at - 1;
    size_t required = 0;
    for (const host::Parameter& p : parsed.parameters) required += p.default_text.has_value() ? 0u : 1u;
    EXPECT_TRUE(given >= required && given <= parsed.parameters.size())
        << given << " arguments for " << parsed.parameters.size() << " parameters";

    // zrv prints a string's bytes exactly; everything else ends with a newline,
    // which the README leaves out.
    const bool exact = string_as_bytes && parsed.result == host::Type::kString;
    const ExampleOutcome o = RunExample(*words);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, exact ? *shown : *shown + "\n") << "zrv call " << *command;
  }();
}

TEST(ReadmeExamplesTest, CommandLinesSplitAsTheShellSplitsThem) {
  const std::optional<std::vector<std::string>> words =
      ShellWords(R"(--hex F "a b" "" 'x"y' "\"" c\ d nil)");
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, (std::vector<std::string>{"--hex", "F", "a b", "", "x\"y", "\"", "c d", "nil"}));
  EXPECT_FALSE(ShellWords("\"open").has_value());
  EXPECT_EQ(Cells(R"(| 28 | `a \| b` | c |)"), (std::vector<std::string>{"28", "`a | b`", "c"}));
}

}  // namespace
}  // namespace zrv::testing
