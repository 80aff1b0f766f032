#include "help.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <tuple>

#include "arguments.h"
#include "zrv_reference.inc"

namespace zrv::cli {
namespace {

constexpr std::string_view kArrow = " \u2192 ";
constexpr std::string_view kReadmeBegin = "<!-- zrv reference: begin";
constexpr std::string_view kReadmeEnd = "<!-- zrv reference: end";
constexpr size_t kWidth = 79;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// A function name: letters and digits.
bool IsName(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

bool Blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    lines.emplace_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// Lines [first, last) joined with newlines, blank lines at either end left out;
// ends with a newline unless empty.
std::string Joined(const std::vector<std::string>& lines, size_t first, size_t last) {
  while (first < last && Blank(lines[first])) ++first;
  while (last > first && Blank(lines[last - 1])) --last;
  std::string out;
  for (size_t i = first; i < last; ++i) out += lines[i] + "\n";
  return out;
}

[[noreturn]] void Malformed(size_t line, const std::string& what) {
  throw ReferenceError("doc/zrv.md line " + std::to_string(line + 1) + ": " + what);
}

// An example item, "- `ARGS` → `OUTPUT`", or nullopt.
std::optional<Example> ParseExample(std::string_view line) {
  if (!line.starts_with("- `") || !line.ends_with("`")) return std::nullopt;
  const std::string separator = "`" + std::string(kArrow) + "`";
  const size_t at = line.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  Example e;
  e.args = std::string(line.substr(3, at - 3));
  e.output =
      std::string(line.substr(at + separator.size(), line.size() - 1 - at - separator.size()));
  return e;
}

bool IsExamplesLine(std::string_view line) {
  return line.starts_with("Examples") && line.ends_with(":");
}

// The pieces of a stretch of Markdown, in order.
struct Block {
  enum Kind { kParagraph, kItem, kCode, kExample } kind;
  std::string text;                // paragraph and item: the lines joined by blanks
  std::vector<std::string> lines;  // code
  Example example;
};

std::vector<Block> Blocks(const std::vector<std::string>& lines) {
  std::vector<Block> blocks;
  bool open = false;  // the last block takes more lines
  bool examples = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (Blank(line)) {
      open = false;
      continue;
    }
    if (line.starts_with("```")) {
      Block code{Block::kCode, {}, {}, {}};
      for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) {
        code.lines.push_back(lines[i]);
      }
      blocks.push_back(std::move(code));
      open = false;
      continue;
    }
    if (line.starts_with("- ")) {
      if (examples) {
        if (std::optional<Example> e = ParseExample(line)) {
          blocks.push_back(Block{Block::kExample, {}, {}, std::move(*e)});
          open = false;
          continue;
        }
      }
      blocks.push_back(Block{Block::kItem, line.substr(2), {}, {}});
      open = true;
      continue;
    }
    const size_t start = line.find_first_not_of(' ');
    if (open) {
      blocks.back().text += " " + line.substr(start);
      continue;
    }
    blocks.push_back(Block{Block::kParagraph, line.substr(start), {}, {}});
    open = true;
    if (IsExamplesLine(line)) examples = true;
  }
  return blocks;
}

// Inline markup: code spans and ** ... **. Wrap drops the marks; RoffInline turns
// them into font changes.
struct Span {
  std::string text;
  bool code = false;
  bool strong = false;
};

std::vector<Span> Spans(std::string_view text) {
  std::vector<Span> spans;
  Span current;
  bool strong = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') {
      const size_t end = text.find('`', i + 1);
      if (end != std::string_view::npos) {
        if (!current.text.empty()) spans.push_back(current);
        spans.push_back(Span{std::string(text.substr(i + 1, end - i - 1)), true, strong});
        current = Span{{}, false, strong};
        i = end;
        continue;
      }
    }
    if (text.substr(i, 2) == "**") {
      if (!current.text.empty()) spans.push_back(current);
      strong = !strong;
      current = Span{{}, false, strong};
      ++i;
      continue;
    }
    current.text += text[i];
  }
  if (!current.text.empty()) spans.push_back(current);
  return spans;
}

size_t DisplayWidth(std::string_view s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Fills `text` into lines of at most kWidth columns, the first after `first`, the
// others after `rest`. A code span is never broken.
std::string Wrap(std::string_view text, std::string_view first, std::string_view rest) {
  std::vector<std::string> words;
  std::string word;
  for (const Span& s : Spans(text)) {
    if (s.code) {
      word += s.text;
      continue;
    }
    for (const char c : s.text) {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
  }
  if (!word.empty()) words.push_back(word);
  std::string out(first);
  size_t column = DisplayWidth(first);
  bool line_empty = true;
  for (const std::string& w : words) {
    const size_t width = DisplayWidth(w);
    if (!line_empty && column + 1 + width > kWidth) {
      out += "\n" + std::string(rest);
      column = DisplayWidth(rest);
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += w;
    column += width;
    line_empty = false;
  }
  return out + "\n";
}

std::string PlainBlocks(const std::vector<Block>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    // Items of one list, and examples, stay together; other blocks are set apart.
    const bool run = i > 0 && blocks[i - 1].kind == b.kind &&
                     (b.kind == Block::kItem || b.kind == Block::kExample);
    if (i > 0 && !run) out += "\n";
    switch (b.kind) {
      case Block::kParagraph:
        out += Wrap(b.text, "", "");
        break;
      case Block::kItem:
        out += Wrap(b.text, "  - ", "    ");
        break;
      case Block::kCode:
        for (const std::string& l : b.lines) out += "    " + l + "\n";
        break;
      case Block::kExample:
        out += "  $ zrv call " + b.example.args + "\n  " + b.example.output + "\n";
        break;
    }
  }
  return out;
}

// Text for roff: its own escapes for the characters it would read otherwise, and
// every character beyond ASCII as \[uXXXX].
std::string RoffEscaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\':
          out += "\\e";
          break;
        case '-':
          out += "\\-";
          break;
        case '\'':
          out += "\\(aq";
          break;
        case '`':
          out += "\\(ga";
          break;
        case '^':
          out += "\\(ha";
          break;
        case '~':
          out += "\\(ti";
          break;
        default:
          out += static_cast<char>(c);
      }
      continue;
    }
    // The source is UTF-8; a malformed sequence is written as U+FFFD.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    uint32_t code = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
    bool ok = extra > 0 && i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      ok = (d & 0xC0) == 0x80;
      code = (code << 6) | (d & 0x3Fu);
    }
    if (!ok) {
      code = 0xFFFD;
    } else {
      i += static_cast<size_t>(extra);
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\[u%04X]", static_cast<unsigned>(code));
    out += buffer;
  }
  return out;
}

// A line of roff input: one that would start with a control character is kept text.
std::string RoffLine(std::string line) {
  if (line.empty()) return "\\&\n";
  if (line[0] == '.' || line[0] == '\'') line = "\\&" + line;
  return line + "\n";
}

std::string RoffInline(std::string_view text) {
  std::string out;
  for (const Span& s : Spans(text)) {
    if (s.code) {
      // A code span is never broken: \% keeps it from being hyphenated, and its
      // blanks are unpaddable ones.
      std::string code = RoffEscaped(s.text);
      for (size_t at = 0; (at = code.find(' ', at)) != std::string::npos; at += 2) {
        code.replace(at, 1, "\\ ");
      }
      out += "\\fB\\%" + code + "\\fR";
    } else if (s.strong) {
      out += "\\fB" + RoffEscaped(s.text) + "\\fR";
    } else {
      out += RoffEscaped(s.text);
    }
  }
  return RoffLine(out);
}

std::string RoffBlocks(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    switch (b.kind) {
      case Block::kParagraph:
        out += ".PP\n" + RoffInline(b.text);
        break;
      case Block::kItem:
        out += ".IP \\(bu 2\n" + RoffInline(b.text);
        break;
      case Block::kCode:
        out += ".PP\n.RS 4\n.nf\n";
        for (const std::string& l : b.lines) out += RoffLine(RoffEscaped(l));
        out += ".fi\n.RE\n";
        break;
      case Block::kExample:
        out += ".PP\n.RS 4\n.nf\n" + RoffLine(RoffEscaped("$ zrv call " + b.example.args)) +
               RoffLine(RoffEscaped(b.example.output)) + ".fi\n.RE\n";
        break;
    }
  }
  return out;
}

// The offsets of the text between the README's markers: after the begin marker's
// line, up to the end marker's line.
std::pair<size_t, size_t> ReadmeSpan(std::string_view readme) {
  const size_t begin = readme.find(kReadmeBegin);
  if (begin == std::string_view::npos) {
    throw ReferenceError("README.md has no line starting " + std::string(kReadmeBegin));
  }
  const size_t after = readme.find('\n', begin);
  const size_t end = readme.find(kReadmeEnd);
  if (after == std::string_view::npos || end == std::string_view::npos || end < after) {
    throw ReferenceError("README.md has no line starting " + std::string(kReadmeEnd) +
                         " after its begin marker");
  }
  return {after + 1, end};
}

// Optimal string alignment distance of two lower-cased names: insertions,
// deletions, substitutions and swaps of neighbours.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + cost);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

Reference Reference::Parse(std::string_view source) {
  const std::vector<std::string> lines = Lines(source);
  Reference r;
  size_t i = 0;
  const auto seek = [&](std::string_view heading) {
    for (; i < lines.size(); ++i) {
      if (lines[i] == heading) return;
    }
    throw ReferenceError("doc/zrv.md has no line " + std::string(heading));
  };

  seek("## Usage");
  do {
    ++i;
  } while (i < lines.size() && Blank(lines[i]));
  if (i == lines.size() || !lines[i].starts_with("```")) {
    Malformed(i, "the usage text is no code block");
  }
  const size_t usage_start = ++i;
  while (i < lines.size() && !lines[i].starts_with("```")) ++i;
  if (i == lines.size()) Malformed(usage_start, "the usage text's code block is not closed");
  for (size_t k = usage_start; k < i; ++k) r.usage_ += lines[k] + "\n";

  seek("## Functions");
  r.functions_markdown_ = Joined(lines, i + 1, lines.size());
  size_t k = i + 1;
  for (; k < lines.size() && !lines[k].starts_with("### "); ++k) r.rules_.push_back(lines[k]);
  while (k < lines.size()) {
    const size_t heading = k;
    FunctionEntry e;
    e.name = lines[k].substr(4);
    if (!IsName(e.name)) Malformed(k, "not a function name: " + e.name);
    if (r.Find(e.name) != nullptr) Malformed(k, e.name + " has two entries");
    if (k + 2 >= lines.size() || !Blank(lines[k + 1]) || Blank(lines[k + 2]) ||
        (k + 3 < lines.size() && !Blank(lines[k + 3]))) {
      Malformed(k, e.name + ": the heading, a blank line, the one-line summary, a blank line");
    }
    e.summary = lines[k + 2];
    k += 4;
    while (k < lines.size() && Blank(lines[k])) ++k;
    if (k == lines.size() || lines[k] != "```") {
      Malformed(k, e.name + ": its declarations must follow the summary");
    }
    for (++k; k < lines.size() && lines[k] != "```"; ++k) e.declarations.push_back(lines[k]);
    if (k == lines.size() || e.declarations.empty()) Malformed(k, e.name + ": no declarations");
    for (const std::string& d : e.declarations) {
      if (!d.starts_with(e.name + "(")) {
        Malformed(k, e.name + ": a declaration of another name: " + d);
      }
    }
    bool examples = false;
    for (++k; k < lines.size() && !lines[k].starts_with("### "); ++k) {
      e.body.push_back(lines[k]);
      if (IsExamplesLine(lines[k])) {
        examples = true;
      } else if (examples && lines[k].starts_with("- ")) {
        std::optional<Example> x = ParseExample(lines[k]);
        if (!x) Malformed(k, e.name + ": an example reads - `ARGS` \u2192 `OUTPUT`");
        e.examples.push_back(std::move(*x));
      }
    }
    if (e.examples.empty()) Malformed(heading, e.name + " has no examples");
    r.functions_.push_back(std::move(e));
  }
  if (r.functions_.empty()) throw ReferenceError("doc/zrv.md has no function entries");
  return r;
}

const Reference& Reference::Embedded() {
  static const Reference reference =
      Parse(std::string_view(reinterpret_cast<const char*>(kZrvReference), kZrvReference_size));
  return reference;
}

const FunctionEntry* Reference::Find(std::string_view name) const {
  const std::string wanted = Lowered(name);
  for (const FunctionEntry& e : functions_) {
    if (Lowered(e.name) == wanted) return &e;
  }
  return nullptr;
}

std::vector<std::string> Reference::Names() const {
  std::vector<std::string> names;
  for (const FunctionEntry& e : functions_) names.push_back(e.name);
  return names;
}

std::string FunctionList(const Reference& reference) {
  size_t width = 0;
  for (const FunctionEntry& e : reference.functions()) width = std::max(width, e.name.size());
  std::string out;
  for (const FunctionEntry& e : reference.functions()) {
    out += e.name + std::string(width + 2 - e.name.size(), ' ') + e.summary + "\n";
  }
  return out;
}

std::string FunctionText(const FunctionEntry& entry) {
  std::string out = entry.name + " - " + entry.summary + "\n\n";
  for (const std::string& d : entry.declarations) out += Wrap(d, "    ", "        ");
  out += "\n" + PlainBlocks(Blocks(entry.body));
  return out;
}

std::string ManPage(const Reference& reference, std::string_view version) {
  std::string out = ".\\\" Written by zrv_docgen from doc/zrv.md; do not edit.\n";
  out += ".TH ZRV 1 \"\" \"zrv " + RoffEscaped(version) + "\" \"User Commands\"\n";
  // Left-aligned and unhyphenated: the text is full of names and code that read
  // badly stretched or split.
  out += ".ad l\n.nh\n";
  out += ".SH NAME\nzrv \\- call the functions of the zrv\\-strings plug\\-in\n";
  // The usage text's first paragraph is the synopsis; the rest is kept as it is
  // laid out, columns and all.
  const std::vector<std::string> usage = Lines(reference.usage());
  size_t i = 0;
  out += ".SH SYNOPSIS\n.nf\n";
  for (; i < usage.size() && !Blank(usage[i]); ++i) {
    std::string line = usage[i];
    if (line.starts_with("usage: ")) line = line.substr(7);
    out += RoffLine(RoffEscaped(line.substr(line.find_first_not_of(' '))));
  }
  out += ".fi\n.SH DESCRIPTION\n.nf\n";
  for (++i; i < usage.size(); ++i) out += RoffLine(RoffEscaped(usage[i]));
  out += ".fi\n.SH FUNCTIONS\n" + RoffBlocks(Blocks(reference.rules()));
  for (const FunctionEntry& e : reference.functions()) {
    out += ".SS " + RoffEscaped(e.name) + "\n" + RoffInline(e.summary) + ".PP\n";
    for (const std::string& d : e.declarations) out += "\\fB" + RoffEscaped(d) + "\\fR\n.br\n";
    out += RoffBlocks(Blocks(e.body));
  }
  return out;
}

std::string ReadmeReference(std::string_view readme) {
  const auto [begin, end] = ReadmeSpan(readme);
  const std::vector<std::string> lines = Lines(readme.substr(begin, end - begin));
  return Joined(lines, 0, lines.size());
}

std::string ReplaceReadmeReference(std::string_view readme, const Reference& reference) {
  const auto [begin, end] = ReadmeSpan(readme);
  return std::string(readme.substr(0, begin)) + "\n" + reference.functions_markdown() + "\n" +
         std::string(readme.substr(end));
}

std::vector<std::string> NearestNames(std::string_view typed, const std::vector<std::string>& names,
                                      size_t limit) {
  const std::string t = Lowered(typed);
  // Edits allowed: a quarter of the typed length, and at least one.
  const size_t allowed = std::max<size_t>(1, t.size() / 4);
  // (class, distance, table place): class 0 a few edits away, 1 a name that begins
  // with the typed text, 2 one that holds it.
  std::vector<std::tuple<int, size_t, size_t>> found;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = Lowered(names[i]);
    size_t d = EditDistance(t, n);
    if (n.size() > 3 && n.ends_with("zrv")) {
      d = std::min(d, EditDistance(t, n.substr(0, n.size() - 3)));
    }
    if (d <= allowed) {
      found.emplace_back(0, d, i);
    } else if (t.size() >= 3 && n.starts_with(t)) {
      found.emplace_back(1, 0, i);
    } else if (t.size() >= 3 && n.find(t) != std::string::npos) {
      found.emplace_back(2, 0, i);
    }
  }
  std::sort(found.begin(), found.end());
  // Only the closest tier: the names fewest edits away, when there are such;
  // otherwise those that begin with or hold the typed text.
  if (!found.empty() && std::get<0>(found.front()) == 0) {
    const size_t best = std::get<1>(found.front());
    std::erase_if(found,
                  [best](const auto& f) { return std::get<0>(f) != 0 || std::get<1>(f) != best; });
  }
  std::vector<std::string> out;
  for (const auto& f : found) {
    if (out.size() == limit) break;
    out.push_back(names[std::get<2>(f)]);
  }
  return out;
}

std::string OrList(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

std::string UnknownFunctionMessage(std::string_view typed, const std::vector<std::string>& names) {
  const std::string head = "no function named " + QuoteForMessage(typed);
  const std::vector<std::string> near = NearestNames(typed, names);
  if (near.empty()) return head + " (zrv list shows them all)";
  return head + "; did you mean " + OrList(near) + "?";
}

}  // namespace zrv::cli
