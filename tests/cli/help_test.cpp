// zrv's help, man page and bash completion, run as a user runs them, held to the
// source they come from (doc/zrv.md), to the README's copy of it and to the plug-in
// that zrv loads: every name the plug-in registers has its entry, every entry's
// declarations are the registered ones, and every example prints what it shows.
// zrv checks the host's count of live references after every call and fails the
// run when it is off, so an example's status 0 holds the count too.
#include "help.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "host.h"

namespace zrv::testing {
namespace {

using cli::Reference;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const Reference& Source() {
  static const Reference reference = Reference::Parse(ReadFile(ZRV_DOC));
  return reference;
}

Outcome Zrv(std::vector<std::string> args) {
  args.insert(args.begin(), ZRV_PATH);
  return RunProgram(args);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    lines.emplace_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t Columns(std::string_view line) {
  return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The function names the loaded plug-in registers, in table order, with the
// declarations of each, as `zrv list` prints them.
struct Registered {
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>> declarations;
};

const Registered& Plugin() {
  static const Registered registered = [] {
    Registered r;
    const Outcome o = Zrv({"list"});
    EXPECT_EQ(o.status, 0) << o.err;
    for (const std::string& line : SplitLines(o.out)) {
      const std::string declaration = line.substr(line.find('\t') + 1);
      const std::string name = host::ParseDeclaration(declaration).name;
      if (r.declarations.find(name) == r.declarations.end()) r.names.push_back(name);
      r.declarations[name].push_back(declaration);
    }
    return r;
  }();
  return registered;
}

TEST(ZrvHelp, ListsEveryRegisteredNameOnALineOfItsOwn) {
  const Outcome o = Zrv({"help"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = SplitLines(o.out);
  ASSERT_EQ(lines.size(), Plugin().names.size()) << o.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const size_t blank = lines[i].find(' ');
    EXPECT_EQ(lines[i].substr(0, blank), Plugin().names[i]) << "table order";
    const size_t summary = lines[i].find_first_not_of(' ', blank);
    ASSERT_NE(summary, std::string::npos) << "no summary";
    EXPECT_EQ(lines[i].substr(summary), Source().functions()[i].summary);
    EXPECT_LE(Columns(lines[i]), 80u);
  }
}

TEST(ZrvHelp, EveryEntryIsTheRegisteredFunctionsReference) {
  ASSERT_EQ(Source().Names(), Plugin().names)
      << "doc/zrv.md has one entry per registered name, in table order";
  for (const cli::FunctionEntry& e : Source().functions()) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.declarations, Plugin().declarations.at(e.name));
    // Any case finds the entry: the text is the same as for the name as registered.
    const Outcome o = Zrv({"help", e.name});
    const Outcome lower = Zrv({"help", Lower(e.name)});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(lower.status, 0) << lower.err;
    EXPECT_EQ(lower.out, o.out);
    EXPECT_EQ(o.out.rfind(e.name + " - " + e.summary + "\n", 0), 0u) << o.out;
    // A long declaration is broken over lines; read back, it is whole again.
    std::string joined;
    for (const std::string& line : SplitLines(o.out)) {
      joined += line.starts_with("        ") ? " " + line.substr(8) : "\n" + line;
    }
    joined += "\n";
    for (const std::string& d : e.declarations) {
      EXPECT_NE(joined.find("\n    " + d + "\n"), std::string::npos)
          << "declaration missing: " << d;
    }
    for (const cli::Example& x : e.examples) {
      EXPECT_NE(o.out.find("  $ zrv call " + x.args + "\n  " + x.output + "\n"), std::string::npos)
          << "example missing: " << x.args;
    }
    for (const std::string& line : SplitLines(o.out)) {
      // Only an example, shown as it is typed, may pass 80 columns.
      if (line.starts_with("  $ ")) continue;
      EXPECT_LE(Columns(line), 80u) << line;
    }
  }
}

TEST(ZrvHelp, HexstringNamesAndExplainsEveryParameter) {
  const Outcome o = Zrv({"help", "hexstringzrv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = SplitLines(o.out);
  const host::Declaration d =
      host::ParseDeclaration(Plugin().declarations.at("HexstringZRV").front());
  ASSERT_EQ(d.parameters.size(), 7u);
  for (const host::Parameter& p : d.parameters) {
    const auto item = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("  - " + p.name + ": ");
    });
    ASSERT_NE(item, lines.end()) << "no item for " << p.name << " in\n" << o.out;
    // The explanation runs on: the item's own line and those indented under it.
    std::string text = item->substr(6 + p.name.size());
    for (auto next = item + 1; next != lines.end() && next->starts_with("    "); ++next) {
      text += *next;
    }
    EXPECT_GT(text.size(), 30u) << p.name << ": " << text;
  }
}

// The examples of doc/zrv.md, read from its lines here rather than by the parser
// zrv uses, so an example the parser overlooked still runs.
struct SourceExample {
  int line;
  std::string name;  // the entry it stands in
  std::string args;
  std::string shown;
};

std::vector<SourceExample> SourceExamples() {
  std::vector<SourceExample> examples;
  const std::string arrow = "` \u2192 `";
  std::string name;
  bool in_examples = false;
  int number = 0;
  for (const std::string& line : SplitLines(ReadFile(ZRV_DOC))) {
    ++number;
    if (line.starts_with("### ")) {
      name = line.substr(4);
      in_examples = false;
    } else if (!name.empty() && line.starts_with("Examples")) {
      in_examples = true;
    } else if (in_examples && line.starts_with("- `") && line.find(arrow) != std::string::npos) {
      const size_t at = line.find(arrow);
      examples.push_back({number, name, line.substr(3, at - 3),
                          line.substr(at + arrow.size(), line.size() - at - arrow.size() - 1)});
    }
  }
  return examples;
}

// Runs one example through zrv; a failed assertion ends the checks of that
// example only, so every example is reported.
void RunExample(const SourceExample& x) {
  SCOPED_TRACE("doc/zrv.md line " + std::to_string(x.line) + ": zrv call " + x.args);
  const std::optional<std::vector<std::string>> words = ShellWords(x.args);
  ASSERT_TRUE(words.has_value() && !words->empty()) << "unbalanced quotes";
  size_t at = 0;
  while (at < words->size() && ((*words)[at] == "--hex" || (*words)[at] == "--describe")) ++at;
  ASSERT_LT(at, words->size());
  EXPECT_EQ(Lower((*words)[at]), Lower(x.name)) << "an example calls the function of its entry";
  const auto declarations = Plugin().declarations.find(x.name);
  ASSERT_NE(declarations, Plugin().declarations.end());
  // zrv prints a string's bytes exactly; everything else ends with a newline,
  // which the examples leave out.
  const std::optional<host::Type> result =
      host::ParseDeclaration(declarations->second.front()).result;
  const bool exact = at == 0 && result == host::Type::kString;
  std::vector<std::string> args = {"call"};
  args.insert(args.end(), words->begin(), words->end());
  const Outcome o = Zrv(args);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, exact ? x.shown : x.shown + "\n");
}

TEST(ZrvHelp, EveryExampleRunsAsShown) {
  std::vector<std::string> with_examples;
  for (const SourceExample& x : SourceExamples()) {
    if (std::find(with_examples.begin(), with_examples.end(), x.name) == with_examples.end()) {
      with_examples.push_back(x.name);
    }
    RunExample(x);
  }
  EXPECT_EQ(with_examples, Plugin().names) << "every name has examples";
}

TEST(ZrvHelp, UnknownNamesAreUsageErrorsThatSuggestTheNearest) {
  struct Case {
    std::string typed;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"EncodingToHex", R"(no function named "EncodingToHex"; did you mean EncodingToHexZRV?)"},
      {"encodngtohexzrv", R"(no function named "encodngtohexzrv"; did you mean EncodingToHexZRV?)"},
      {"StrZVR", R"(no function named "StrZVR"; did you mean StrZRV?)"},  // a swap
      {"hex",
       R"(no function named "hex"; did you mean HexstringZRV, EncodingToHexZRV or DecodingFromHexZRV?)"},
      {"Enc",
       R"(no function named "Enc"; did you mean EncodingToHTMLZRV, EncodingToURLZRV or EncodingToQuotedPrintableZRV?)"},
      {"ToURL", R"(no function named "ToURL"; did you mean EncodingToURLZRV or EncodingToURLComponentZRV?)"},
      {"NoSuchZRV", R"(no function named "NoSuchZRV" (zrv list shows them all))"},
      {"ab", R"(no function named "ab" (zrv list shows them all))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The same message from help, which knows the reference, and from call, which
    // knows the loaded plug-in.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"help", c.typed}, std::vector<std::string>{"call", c.typed}}) {
      const Outcome o = Zrv(args);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "zrv: " + c.message + "\nTry 'zrv --help'.\n") << args[0];
    }
  }
  const Outcome two = Zrv({"help", "StrZRV", "HexstringZRV"});
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(two.err, "zrv: help takes one NAME at most\nTry 'zrv --help'.\n");
}

TEST(ZrvHelp, UsageIsTheSourcesUsageText) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const Outcome o = Zrv({option});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, Source().usage());
  }
  for (const std::string& line : SplitLines(Source().usage())) {
    EXPECT_LE(Columns(line), 80u) << line;
  }
}

TEST(ZrvHelp, ReadmeHoldsTheSourcesReference) {
  EXPECT_EQ(cli::ReadmeReference(ReadFile(ZRV_README)), Source().functions_markdown())
      << "README.md's copy of the reference differs from doc/zrv.md; "
         "cmake --build build --target update-readme rewrites it";
}

bool Executable(const char* path) { return access(path, X_OK) == 0; }

TEST(ZrvManPage, IsWrittenFromTheSourceAndReadsWithoutWarnings) {
  const std::string page = ReadFile(ZRV_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << ZRV_MAN_PAGE;
  EXPECT_NE(page.find("\n.TH ZRV 1 "), std::string::npos);
  for (const std::string& name : Source().Names()) {
    EXPECT_NE(page.find("\n.SS " + name + "\n"), std::string::npos) << name;
  }
  if (!Executable("/usr/bin/groff")) GTEST_SKIP() << "no groff to read the page with";
  const Outcome checked =
      RunProgram({"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", ZRV_MAN_PAGE});
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.err, "") << "groff's warnings";
  // Rendered, the page shows the examples' characters beyond ASCII as they are.
  const Outcome shown = RunProgram({"/usr/bin/groff", "-man", "-Tutf8", ZRV_MAN_PAGE});
  EXPECT_EQ(shown.status, 0) << shown.err;
  for (const std::string_view text : {"$ zrv call EncodingToHTMLZRV \"a<b & 'c' \u00e9\"",
                                      "&#55357;&#56832;", "zrv [OPTION...] batch [--json]"}) {
    EXPECT_NE(shown.out.find(text), std::string::npos) << text;
  }
}

// zrv's part of the install, into a folder of its own, puts the page and the
// completion where man and bash-completion look for them. It runs the cli folder's
// install script, which (unlike cmake --install) writes nothing into the build tree.
TEST(ZrvInstall, PutsTheManPageAndTheCompletionInPlace) {
  std::string prefix = ::testing::TempDir() + "zrv_install_XXXXXX";
  ASSERT_NE(mkdtemp(prefix.data()), nullptr);
  std::string define = "-DCMAKE_INSTALL_PREFIX=";
  define += prefix;
  const Outcome o = RunProgram({ZRV_CMAKE, define, "-P", ZRV_CLI_INSTALL_SCRIPT});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  // The page is installed compressed; what man reads out of it is the page itself.
  const std::string installed_page = prefix + "/" ZRV_INSTALL_MANDIR "/man1/zrv.1.gz";
  const Outcome unpacked = RunProgram({"/bin/gzip", "-dc", installed_page});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out, ReadFile(ZRV_MAN_PAGE));
  EXPECT_EQ(ReadFile(prefix + "/" ZRV_INSTALL_DATADIR "/bash-completion/completions/zrv"),
            ReadFile(ZRV_COMPLETION));
  std::filesystem::remove_all(prefix);
}

// What the completion offers for the command line `words`, the last one being
// completed, as bash's programmable completion would call it.
std::vector<std::string> Completions(std::vector<std::string> words) {
  std::vector<std::string> argv = {"/bin/bash",
                                   "--norc",
                                   "--noprofile",
                                   "-c",
                                   R"(source "$1" || exit 9
shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
_zrv "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
[[ ${#COMPREPLY[@]} -gt 0 ]] && printf '%s\n' "${COMPREPLY[@]}"
exit 0)",
                                   "bash",
                                   ZRV_COMPLETION,
                                   ZRV_PATH};
  argv.insert(argv.end(), words.begin(), words.end());
  const Outcome o = RunProgram(argv);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  return SplitLines(o.out);
}

std::vector<std::string> NamesStarting(std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& n : Source().Names()) {
    if (Lower(n).starts_with(Lower(std::string(prefix)))) out.push_back(n);
  }
  return out;
}

TEST(ZrvCompletion, CompletesCommandsOptionsAndFunctionNames) {
  if (!Executable("/bin/bash")) GTEST_SKIP() << "no bash";
  struct Case {
    std::vector<std::string> words;  // after zrv; the last is completed
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"he"}, {"help"}},
      {{""}, {"list", "call", "batch", "help"}},
      {{"--he"}, {"--help"}},
      {{"--plugin", "p", "-o", "f", "b"}, {"batch"}},  // options and their values skipped
      {{"--output", "=", "f", "he"}, {"help"}},        // bash's split of --output=f
      {{"call", "Enc"}, NamesStarting("Enc")},
      {{"call", "enc"}, NamesStarting("Enc")},  // names in any case
      {{"call", "--describe", "StrZ"}, {"StrZRV"}},
      {{"call", "--d"}, {"--describe"}},
      {{"call", "--", "Hexs"}, {"HexstringZRV"}},
      {{"--", "call", "StrCompB"}, {"StrCompBytesZRV"}},
      {{"call", "StrZRV", "Str"}, {}},  // an argument, not a name
      {{"help", "hexs"}, {"HexstringZRV"}},
      {{"help", "StrZRV", "x"}, {}},
      {{"batch", "--"}, {"--json"}},
  };
  ASSERT_GT(NamesStarting("Enc").size(), 1u);
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += " '" + w + "'";
    SCOPED_TRACE("zrv" + shown);
    std::vector<std::string> got = Completions(c.words);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ReferenceSource, MalformedSourcesAreRefused) {
  const std::string usage = "## Usage\n\n```text\nusage: zrv\n```\n\n## Functions\n\nRules.\n\n";
  const std::string good = usage +
                           "### AZRV\n\nDoes a.\n\n```\nAZRV(s as string) as string\n```\n\n"
                           "Examples:\n\n- `AZRV x` \u2192 `y`\n";
  const Reference r = Reference::Parse(good);
  EXPECT_EQ(r.usage(), "usage: zrv\n");
  ASSERT_EQ(r.functions().size(), 1u);
  EXPECT_EQ(r.functions()[0].summary, "Does a.");
  ASSERT_EQ(r.functions()[0].examples.size(), 1u);
  EXPECT_EQ(r.functions()[0].examples[0].args, "AZRV x");
  EXPECT_EQ(r.functions()[0].examples[0].output, "y");
  EXPECT_EQ(r.Find("azrv"), &r.functions()[0]);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"## Functions\n", "no usage section"},
      {usage, "no entries"},
      {usage + "### AZRV\n\nDoes a.\nand more.\n\n```\nAZRV() as string\n```\n\nExamples:\n\n- "
               "`AZRV` \u2192 `y`\n",
       "a summary of two lines"},
      {usage + "### AZRV\n\nDoes a.\n\nExamples:\n\n- `AZRV` \u2192 `y`\n", "no declarations"},
      {usage + "### AZRV\n\nDoes a.\n\n```\nBZRV() as string\n```\n\nExamples:\n\n- `AZRV` \u2192 "
               "`y`\n",
       "a declaration of another name"},
      {usage + "### AZRV\n\nDoes a.\n\n```\nAZRV() as string\n```\n\nText.\n", "no examples"},
      {usage + "### AZRV\n\nDoes a.\n\n```\nAZRV() as string\n```\n\nExamples:\n\n- AZRV gives y\n",
       "an example not in the form"},
      {good + "### azrv\n\nDoes a.\n\n```\nazrv() as string\n```\n\nExamples:\n\n- `azrv` \u2192 "
              "`y`\n",
       "two entries of one name"},
  };
  for (const auto& [source, why] : bad) {
    EXPECT_THROW(Reference::Parse(source), cli::ReferenceError) << why;
  }
}

}  // namespace
}  // namespace zrv::testing
