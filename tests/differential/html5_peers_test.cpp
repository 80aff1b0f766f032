// The HTML-standard codecs and tag stripping held against their peers, byte for
// byte: DecodingFromHTML5ZRV against Python's html.unescape, EncodingToHTML5ZRV
// against html.escape and PHP's htmlspecialchars, StripHTMLTagsZRV against PHP's
// strip_tags. Inputs are generated (seeded: scripts of several kinds, markup,
// references of every kind, broken pieces) or read from the HTML and text files
// of this machine. Tests that need php skip where it is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "command_line.h"
#include "first_difference.h"
#include "php_codec.h"
#include "plugin_fixture.h"
#include "python_codec.h"
#include "test_seed.h"

namespace zrv::testing {
namespace {

// The decode() here is strict and raises on bytes that are not UTF-8, so each test using this
// script must pass well-formed text. The ill-formed test has scripts of its own for that reason.
constexpr const char* kUnescape = "import html\ndef f(data): return html.unescape(data.decode()).encode()";

// The names of the standard, with and without ";", one a line.
std::vector<std::string> StandardNames() {
  // The script ignores its argument, so one empty input is enough to get one result back: the
  // sorted names joined by newlines. Sorting fixes their order, and the seeded texts depend on it
  // because they pick names by index.
  const auto names = RunPython(
      "import html.entities\ndef f(data): return '\\n'.join(sorted(html.entities.html5)).encode()", {""});
  // An empty list stands for a Python that could not be run. Two tests assert on the list itself,
  // and PieceMaker falls back to "&amp;" when it gets none.
  if (!names.has_value()) return {};
  std::vector<std::string> out;
  size_t at = 0;
  const std::string& all = names->front();
  while (at < all.size()) {
    // The last name has no newline after it, so find gives npos and min cuts that to the end of
    // the text. With "a\nbc" the ends are 1 and 4, giving "a" and "bc", and then `at` is 5 and the
    // loop stops.
    const size_t end = std::min(all.find('\n', at), all.size());
    out.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Random texts built of pieces that meet each other: words and blanks, letters of
// several scripts, markup of every kind the tag stripper knows, references of
// every kind (named from `names`, numeric in both bases and every size), and the
// broken forms of each.
class PieceMaker {
 public:
  // The texts follow from the seed, the list of names and the order of the draws. Adding or moving
  // a Pick call changes everything generated after it, so a noted seed then no longer brings back
  // the same inputs.
  PieceMaker(uint64_t seed, std::vector<std::string> names) : rng_(seed), names_(std::move(names)) {}

  std::string Text(size_t pieces) {
    std::string s;
    for (size_t k = 0; k < pieces; ++k) s += Piece();
    return s;
  }

 private:
  // Needs n of at least 1, since n - 1 wraps round at 0. The one list that can be empty, names_,
  // is tested before it is picked from.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string Number(uint32_t base) {
    // Both ends of the surrogate range with their outer neighbours, noncharacters, and the last
    // code point with the first number past it, where a decoder is likeliest to change its answer.
    // 65 and 39 are plain ASCII for contrast.
    static constexpr uint32_t kEdges[] = {0,      9,      10,     13,      0x1F,     0x7F,     0x80,    0x81,
                                          0x9F,   0xA0,   0xD7FF, 0xD800,  0xDFFF,   0xE000,   0xFDD0,  0xFDEF,
                                          0xFFFE, 0xFFFF, 0x10000, 0x1FFFE, 0x10FFFF, 0x110000, 65,      39};
    // One number in three is drawn from 0 to 0x11FFFF, which runs past the last code point
    // 0x10FFFF, and the others come from the edges above.
    const uint32_t value = Pick(3) == 0 ? static_cast<uint32_t>(Pick(0x120000))
                                        : kEdges[Pick(std::size(kEdges))];
    std::string digits;
    uint32_t v = value;
    // Digits come out lowest first and are put in front, so 65 in base 16 gives "1" and then "41".
    // Testing at the end of the loop lets 0 come out as "0" and not as no digits at all.
    do {
      digits.insert(digits.begin(), "0123456789abcdef"[v % base]);
      v /= base;
    } while (v != 0);
    // Up to four leading zeros, which leave the value as it is but make the digits longer.
    if (Pick(6) == 0) digits.insert(0, std::string(Pick(5), '0'));
    // At least ten sevens are added, so even "0" becomes a number above 32 bits in either base,
    // and the longest go past 64 bits. A decoder that let its sum wrap round could land on a valid
    // code point and differ from the peer.
    if (Pick(12) == 0) digits += std::string(Pick(30) + 10, '7');  // past any code point
    if (base == 16 && Pick(2) == 0) std::transform(digits.begin(), digits.end(), digits.begin(), ::toupper);
    return digits;
  }
  std::string Piece() {
    static const char* const kWords[] = {"the", "Zoë", "naïve", "日本語", "Ελληνικά", "кириллица", "😀", "\xC2\xA0",
                                         "\xEF\xBF\xBD", "a", "ok", "5", "x", "\\", "(", ")", "-", "--", "?", "!",
                                         "=", "/", ";", "#", "x", "X", "E", "e", "l", "L", "m", "doctype", "DOCTYPE",
                                         "xml", "php", "amp", "lt"};
    static const char* const kBlanks[] = {" ", "  ", "\t", "\n", "\r", "\f", "\v", "\r\n"};
    static const char* const kMarkup[] = {
        "<p>", "</p>", "<b>", "</b>", "<br/>", "<br />", "<BR>", "<a href=\"x>y\">", "<a href='x'>", "</a>",
        "<img src=x alt=\"a'b\">", "<!-- c -->", "<!--", "-->", "<!DOCTYPE html>", "<!doctype>", "<!x>",
        "<?php echo '>'; ?>", "<?php f(\"?>\"); ?>", "<?= (1) ?>", "<?xml version=\"1.0\"?>", "<?", "?>",
        "< b", "<\t", "<<", ">>", "<", ">", "\"", "'", "<a <b>>", "<p title=\"x>", "\0", "<\0p>", "<  p>",
        "< /p>", "</ p>", "<p/>", "<P>", "<script>", "</script>", "<-", "<!-->", "<!--->", "<?x?>"};
    // Markup and named references have two of the eight cases each, so each makes up about a
    // quarter of the pieces, and the other four kinds about an eighth each.
    switch (Pick(8)) {
      case 0:
        return kWords[Pick(std::size(kWords))];
      case 1:
        return kBlanks[Pick(std::size(kBlanks))];
      case 2:
      case 3:
        return kMarkup[Pick(std::size(kMarkup))];
      case 4:
      case 5: {
        if (names_.empty()) return "&amp;";
        std::string name = names_[Pick(names_.size())];
        // Draws 4 and 5 fall to the default, so about a third of the names stay as the standard
        // has them.
        switch (Pick(6)) {
          case 0:
            // Some names of the standard are valid without ";" and others are not, so dropping it
            // gives both references that still decode and ones that must stay text.
            if (name.back() == ';') name.pop_back();
            break;
          case 1:
            // The extra character goes before a closing ";" and otherwise at the end: "amp;"
            // becomes "ampx;" and "amp" becomes "ampx". This tries the rule that a shorter known
            // name may match at the start of a longer word.
            name.insert(name.size() - (name.back() == ';' ? 1 : 0), 1, "xz9é"[Pick(3)]);
            break;
          case 2:
            // Keeps from one character up to the whole name, never none, so the "&" always has
            // something after it.
            name = name.substr(0, Pick(name.size()) + 1);
            break;
          case 3:
            // Names are case-sensitive: "amp;" turns into "AMP;", which is a name too, while
            // "eacute;" turns into "EACUTE;", which is not.
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            break;
          default:
            break;
        }
        return "&" + name;
      }
      case 6: {
        const int kind = static_cast<int>(Pick(3));
        std::string s = kind == 0 ? "&#" + Number(10) : std::string(kind == 1 ? "&#x" : "&#X") + Number(16);
        // About a third go without ";", so the next piece decides where the number ends: "&#65"
        // followed by the word "5" reads as 655.
        if (Pick(3) != 0) s += ';';
        return s;
      }
      default: {
        static const char* const kBroken[] = {"&", "&&", "&;", "&#", "&#;", "&#x", "&#x;", "&#xg;", "&#-1;",
                                              "&#x0x41;", "&#0x41;", "& amp;", "&\tamp;", "&#\n", "&a", "&Z;",
                                              "&é;", "&#9;", "&amp", "&ampx;", "&notin", "&notit;"};
        return kBroken[Pick(std::size(kBroken))];
      }
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> names_;
};

// One maker serves all the texts, so each continues the random sequence of the one before. That
// gives 9 sizes of 60 texts and the long one, 541 in all. The short texts make a failure easy to
// read, the longer ones bring more pieces together.
std::vector<std::string> RandomTexts(uint64_t seed, const std::vector<std::string>& names) {
  PieceMaker maker(seed, names);
  std::vector<std::string> out;
  for (size_t pieces : {1u, 2u, 3u, 5u, 8u, 13u, 40u, 100u, 400u}) {
    for (int k = 0; k < 60; ++k) out.push_back(maker.Text(pieces));
  }
  out.push_back(maker.Text(20000));
  return out;
}

// HTML and other text files of this machine, each valid UTF-8 and at most 256 KiB,
// about 4 MiB in all.
std::vector<std::string> MachineFiles() {
  std::vector<std::string> out;
  size_t total = 0;
  std::error_code error;
  // Under /usr/share/doc, HTML and .txt files; every licence text is taken.
  const struct {
    const char* path;
    bool every_file;
  } kRoots[] = {{"/usr/share/doc", false}, {"/usr/share/common-licenses", true}};
  for (const auto& [root, every_file] : kRoots) {
    // With an error code in place of exceptions, a root that is absent just gives no files. An
    // error set while looking at one entry does not end the walk, because increment overwrites it
    // before the condition is tested again.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      const std::string path = it->path().string();
      const std::string ext = it->path().extension().string();
      const bool html = ext == ".html" || ext == ".htm" || ext == ".xhtml";
      if (!html && !every_file && ext != ".txt") continue;
      // When the size cannot be read, file_size returns the largest value of its type, so such a
      // file is skipped here as well.
      if (it->file_size(error) > 256 * 1024) continue;
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.empty()) continue;
      out.push_back(std::move(bytes));
      total += out.back().size();
      // This leaves only the walk of the current root. If the first root fills the quota, the
      // second still adds one file before it stops in turn, so the total can pass 4 MiB by a
      // little.
      if (total > 4 * 1024 * 1024) break;
    }
  }
  // Only texts that read as themselves: the peers get the very text the plug-in sees.
  const auto back = RunPython("def f(data): return data.decode('utf-8', 'replace').encode()", out);
  // The caller sees an empty list both when Python could not be run and when no file was fit, and
  // its assertion on the list catches either.
  if (!back.has_value()) return {};
  std::vector<std::string> valid;
  for (size_t i = 0; i < out.size(); ++i) {
    // Bytes that are not UTF-8 come back as U+FFFD and so differ from the file, while a file that
    // really holds U+FFFD comes back unchanged and is kept.
    if ((*back)[i] == out[i]) valid.push_back(std::move(out[i]));
  }
  return valid;
}

// The tests get the peer's answer for a whole list of inputs first and then hand both lists to
// ExpectRowMatches, which calls the plug-in on one input at a time and pairs the results by index.
class Html5PeersTest : public PluginTest {
 protected:
  // Calls `row` on each input (as UTF-8 text; `tagged`: its bytes as they stand,
  // tagged UTF-8) with `extra` after it and compares with `want`.
  void ExpectRowMatches(const char* row, const std::vector<host::Value>& extra,
                        const std::vector<std::string>& inputs, const std::vector<std::string>& want,
                        bool tagged = false) {
    // The lists are paired by index, so unequal sizes would read past the end of one. A failure
    // here returns from this helper alone, and the calling test goes on.
    ASSERT_EQ(inputs.size(), want.size());
    int failures = 0;
    // Stops after ten differing inputs, as one wrong rule could otherwise fill the log with
    // hundreds of reports.
    for (size_t i = 0; i < inputs.size() && failures < 10; ++i) {
      std::vector<host::Value> args = {tagged ? Tagged(inputs[i], EncodingUTF8) : Text(inputs[i])};
      args.insert(args.end(), extra.begin(), extra.end());
      const StringResult got = CallString(row, args);
      const auto same = SameBytes(got.bytes, want[i]);
      if (!same) {
        ++failures;
        // Only the first 96 bytes are printed, in hex so that control and ill-formed bytes can be
        // read. The index together with the seed finds the whole input again.
        ADD_FAILURE() << row << " on input " << i << " (" << inputs[i].size()
                      << " bytes): " << Hex(inputs[i].substr(0, 96)) << "\n"
                      << same.message();
      } else if (got.bytes.has_value()) {
        // A result without bytes is not held to an encoding.
        EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8});
      }
    }
  }
  // "&" followed by each name of the standard, alone and in one text, with ";",
  // without it, and with letters after it.
  static std::vector<std::string> NameInputs(const std::vector<std::string>& names) {
    // For "amp;" the four texts are "&amp;", "&ampx;", "x&amp1 " and "&ampé;". A name listed both
    // with and without ";" gives three of them twice, which is harmless. The joined text puts each
    // reference right up against its neighbours.
    std::vector<std::string> out;
    std::string all;
    for (const std::string& name : names) {
      std::string bare = name.back() == ';' ? name.substr(0, name.size() - 1) : name;
      for (const std::string& s : {"&" + name, "&" + bare + "x;", "x&" + bare + "1 ", "&" + bare + "é;"}) {
        out.push_back(s);
        all += s;
      }
    }
    out.push_back(all);
    return out;
  }
};

TEST_F(Html5PeersTest, DecodingMatchesUnescapeOnEveryName) {
  const std::vector<std::string> names = StandardNames();
  // The count is that of Python's whole table, so a short list cannot pass unnoticed, and a Python
  // that could not be run shows up as 0.
  ASSERT_EQ(names.size(), 2231u) << "python3 with html.entities could not be run";
  const std::vector<std::string> inputs = NameInputs(names);
  const auto want = RunPython(kUnescape, inputs);
  ASSERT_TRUE(want.has_value());
  ExpectRowMatches("DecodingFromHTML5ZRV", {}, inputs, *want);
}

TEST_F(Html5PeersTest, DecodingMatchesUnescapeOnEveryNumber) {
  // Every code point and a little beyond, in both bases, with and without ";", in
  // texts of 4096 references.
  std::vector<std::string> inputs;
  std::string text;
  // Each number is written in one form, chosen by v % 4: 64 gives "&#64;", 65 "&#65 ", 66 "&#x42;"
  // and 67 "&#X43". The last form has nothing to close it but the "&" of the next reference or the
  // end of the text. The loop ends 256 numbers past the last code point.
  for (uint32_t v = 0; v < 0x110100; ++v) {
    switch (v % 4) {
      case 0: text += "&#" + std::to_string(v) + ";"; break;
      case 1: text += "&#" + std::to_string(v) + " "; break;
      case 2: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "&#x%x;", v);
        text += hex;
        break;
      }
      default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "&#X%X", v);
        text += hex;
        break;
      }
    }
    // A moved-from string holds an unspecified value, so clear() is needed before the next text is
    // built. Each full text ends on a number with v % 4 of 3, which puts an unclosed reference at
    // the very end of the input.
    if (v % 4096 == 4095) inputs.push_back(std::move(text)), text.clear();
  }
  // The 256 references left over after 272 full texts.
  inputs.push_back(text);
  const auto want = RunPython(kUnescape, inputs);
  ASSERT_TRUE(want.has_value());
  ExpectRowMatches("DecodingFromHTML5ZRV", {}, inputs, *want);
}

TEST_F(Html5PeersTest, DecodingMatchesUnescapeOnRandomTexts) {
  const ScopedTestSeed seed(20261231);
  const std::vector<std::string> inputs = RandomTexts(seed.seed(), StandardNames());
  const auto want = RunPython(kUnescape, inputs);
  ASSERT_TRUE(want.has_value());
  ExpectRowMatches("DecodingFromHTML5ZRV", {}, inputs, *want);
}

// What each option combination means, written with the peers' own functions: the
// named peers where the option is one of theirs, and for the rest the same
// functions put together (an apostrophe is never inside a reference, so escaping
// the text between apostrophes alone changes nothing else).
constexpr const char* kPhpCodePoint = R"PHP(
function cp($c) {
  $b = array_values(unpack('C*', $c));
  switch (count($b)) {
    case 1: return $b[0];
    case 2: return (($b[0] & 0x1F) << 6) | ($b[1] & 0x3F);
    case 3: return (($b[0] & 0x0F) << 12) | (($b[1] & 0x3F) << 6) | ($b[2] & 0x3F);
    default: return (($b[0] & 0x07) << 18) | (($b[1] & 0x3F) << 12) | (($b[2] & 0x3F) << 6) | ($b[3] & 0x3F);
  }
}
)PHP";

// Builds the PHP source of f for one set of options. Bit 1 asks for ASCII output, 2 for "&apos;"
// in place of "&#x27;", 4 leaves both quotes alone, and 8 keeps references that are already there.
// With 4 set, 2 has no effect.
std::string PhpEscapeReference(int options) {
  const bool ascii = (options & 1) != 0, named = (options & 2) != 0, alone = (options & 4) != 0,
             keep = (options & 8) != 0;
  // The last argument is double_encode: false leaves an existing "&amp;" as it is, true makes it
  // "&amp;amp;".
  std::string call = std::string("htmlspecialchars($p, ") + (alone ? "ENT_NOQUOTES" : "ENT_QUOTES") +
                     " | ENT_HTML5, 'UTF-8', " + (keep ? "false" : "true") + ")";
  // The text is split at its apostrophes, so htmlspecialchars never sees one and implode alone
  // decides how they are written. For a'b<, options 0 give a&#x27;b&lt;, options 2 give
  // a&apos;b&lt; and options 4 give a'b&lt;.
  std::string body = "function f($s) {\n  $parts = array_map(fn($p) => " + call + ", explode(\"'\", $s));\n";
  body += std::string("  $out = implode(") + (alone ? "\"'\"" : named ? "'&apos;'" : "'&#x27;'") + ", $parts);\n";
  // Each non-ASCII character as "&#N;", with PCRE alone (mbstring is a package of
  // its own).
  if (ascii) body += "  $out = preg_replace_callback('/[^\\x00-\\x7F]/u', fn($m) => '&#' . cp($m[0]) . ';', $out);\n";
  return std::string(kPhpCodePoint) + body + "  return $out;\n}";
}

TEST_F(Html5PeersTest, EncodingMatchesTheNamedPeers) {
  const ScopedTestSeed seed(20261232);
  const std::vector<std::string> inputs = RandomTexts(seed.seed(), StandardNames());
  struct Peer {
    int options;
    // The peer's script, which is Python in the first table below and PHP in the second.
    const char* python;
  };
  const Peer pythons[] = {
      {0, "import html\ndef f(data): return html.escape(data.decode()).encode()"},
      {1, "import html\ndef f(data): return html.escape(data.decode()).encode('ascii', 'xmlcharrefreplace')"},
      {4, "import html\ndef f(data): return html.escape(data.decode(), quote=False).encode()"},
  };
  for (const Peer& peer : pythons) {
    SCOPED_TRACE("options " + std::to_string(peer.options));
    const auto want = RunPython(peer.python, inputs);
    ASSERT_TRUE(want.has_value());
    ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{peer.options}}, inputs, *want);
  }
  // The skip comes after the Python peers, so options 0, 1 and 4 are compared even where php is
  // absent.
  if (!PhpIsThere()) GTEST_SKIP() << "php is not installed (Debian php-cli)";
  const Peer phps[] = {
      {2, "function f($s) { return htmlspecialchars($s, ENT_QUOTES | ENT_HTML5); }"},
      {10, "function f($s) { return htmlspecialchars($s, ENT_QUOTES | ENT_HTML5, 'UTF-8', false); }"},
  };
  for (const Peer& peer : phps) {
    SCOPED_TRACE("options " + std::to_string(peer.options));
    const auto want = RunPhp(peer.python, inputs);
    ASSERT_TRUE(want.has_value()) << "php could not be run";
    ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{peer.options}}, inputs, *want);
  }
}

TEST_F(Html5PeersTest, EncodingMatchesEveryCombination) {
  if (!PhpIsThere()) GTEST_SKIP() << "php is not installed (Debian php-cli)";
  const ScopedTestSeed seed(20261233);
  const std::vector<std::string> inputs = RandomTexts(seed.seed(), StandardNames());
  // Four bits make 16 combinations. The five that the named peers cover are run again here,
  // through the reference put together from PHP functions.
  for (int options = 0; options < 16; ++options) {
    SCOPED_TRACE("options " + std::to_string(options));
    const auto want = RunPhp(PhpEscapeReference(options), inputs);
    ASSERT_TRUE(want.has_value()) << "php could not be run";
    ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{options}}, inputs, *want);
  }
}

TEST_F(Html5PeersTest, KeptReferencesMatchHtmlspecialcharsOnEveryName) {
  if (!PhpIsThere()) GTEST_SKIP() << "php is not installed (Debian php-cli)";
  const std::vector<std::string> names = StandardNames();
  ASSERT_FALSE(names.empty());
  std::vector<std::string> inputs = NameInputs(names);
  // Numbers at the limits and malformed forms that the list of names cannot give: 1114111 is
  // 0x10FFFF, the last code point, and 1114112 the first number past it.
  for (const char* s : {"&#x0x41;", "&#X0X41;", "&#x0x;", "&#0x41;", "&#1114111;", "&#1114112;", "&#x10FFFF;",
                        "&#x110000;", "&#0;", "&#00000000000000000000065;", "&#99999999999999999999999;",
                        "&#x;", "&#;", "&;", "&a1;", "&AMP;", "&amp", "&#65"}) {
    inputs.emplace_back(s);
  }
  const auto want = RunPhp("function f($s) { return htmlspecialchars($s, ENT_QUOTES | ENT_HTML5, 'UTF-8', false); }",
                           inputs);
  ASSERT_TRUE(want.has_value()) << "php could not be run";
  ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{10}}, inputs, *want);
}

TEST_F(Html5PeersTest, StrippingMatchesStripTags) {
  if (!PhpIsThere()) GTEST_SKIP() << "php is not installed (Debian php-cli)";
  const ScopedTestSeed seed(20261234);
  const std::vector<std::string> inputs = RandomTexts(seed.seed(), StandardNames());
  using namespace std::string_literals;
  // The last list holds a NUL, and the s suffix keeps it and the text after it, where a plain C
  // string would end at "<a". Others are malformed on purpose, with no closing ">" or no brackets
  // at all.
  for (const std::string& allow : {""s, "<b>"s, "<a><p>"s, "<B><BR/>"s, "<br />"s, "<p"s, "b"s, "<?php>"s, "<!-->"s,
                                   "<a\0b><p>"s}) {
    SCOPED_TRACE("allowed " + Hex(allow));
    // Passing the list as hex keeps quotes, backslashes and NUL from changing the meaning of the
    // PHP source.
    const std::string php = "function f($s) { return strip_tags($s, hex2bin('" + Hex(allow) + "')); }";
    const auto want = RunPhp(php, inputs);
    ASSERT_TRUE(want.has_value()) << "php could not be run";
    ExpectRowMatches("StripHTMLTagsZRV", {Text(allow)}, inputs, *want);
  }
  // A nil list of allowed tags is held to strip_tags called without its second argument.
  const auto none = RunPhp("function f($s) { return strip_tags($s); }", inputs);
  ASSERT_TRUE(none.has_value());
  ExpectRowMatches("StripHTMLTagsZRV", {Nil()}, inputs, *none);
}

// Texts with bytes that are not well-formed UTF-8 in them: they pass through the
// decoder and the encoder as Python's "surrogateescape" reading carries them, and
// the ASCII-only encoder writes U+FFFD where Python's "replace" reading has it;
// strip_tags gets the very bytes.
TEST_F(Html5PeersTest, IllFormedBytesPassAsThePeersCarryThem) {
  const ScopedTestSeed seed(20261235);
  std::vector<std::string> inputs = RandomTexts(seed.seed(), StandardNames());
  std::mt19937_64 rng(seed.seed());
  for (std::string& s : inputs) {
    // The size is read again on each round while the text grows, so about one byte in sixteen is
    // added, and at least one even to an empty text.
    for (size_t k = 0; k < 1 + s.size() / 16; ++k) {
      // The place may be inside a multi-byte character, which breaks that character too, or at the
      // very end of the text.
      const size_t at = std::uniform_int_distribution<size_t>(0, s.size())(rng);
      s.insert(at, 1, static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng)));
    }
  }
  // surrogateescape reads a stray byte such as 0x80 as U+DC80 and writes it back as 0x80, so the
  // bytes survive the trip through a Python string.
  const auto unescaped = RunPython(
      "import html\ndef f(data): return html.unescape(data.decode('utf-8', 'surrogateescape'))"
      ".encode('utf-8', 'surrogateescape')",
      inputs);
  ASSERT_TRUE(unescaped.has_value());
  ExpectRowMatches("DecodingFromHTML5ZRV", {}, inputs, *unescaped, true);
  const auto escaped = RunPython(
      "import html\ndef f(data): return html.escape(data.decode('utf-8', 'surrogateescape'))"
      ".encode('utf-8', 'surrogateescape')",
      inputs);
  ASSERT_TRUE(escaped.has_value());
  ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{0}}, inputs, *escaped, true);
  // Under "replace" the stray bytes are read as U+FFFD, which ASCII output then writes as
  // "&#65533;".
  const auto ascii = RunPython(
      "import html\ndef f(data): return html.escape(data.decode('utf-8', 'replace'))"
      ".encode('ascii', 'xmlcharrefreplace')",
      inputs);
  ASSERT_TRUE(ascii.has_value());
  ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{1}}, inputs, *ascii, true);
  if (!PhpIsThere()) GTEST_SKIP() << "php is not installed (Debian php-cli)";
  const auto stripped = RunPhp("function f($s) { return strip_tags($s, '<a><b>'); }", inputs);
  ASSERT_TRUE(stripped.has_value());
  ExpectRowMatches("StripHTMLTagsZRV", {Text("<a><b>")}, inputs, *stripped, true);
}

TEST_F(Html5PeersTest, EveryRowMatchesOnTheMachinesFiles) {
  const std::vector<std::string> files = MachineFiles();
  // The list is also empty when the Python check in MachineFiles could not be run.
  ASSERT_FALSE(files.empty()) << "no UTF-8 text files under /usr/share/doc";
  const auto unescaped = RunPython(kUnescape, files);
  ASSERT_TRUE(unescaped.has_value());
  ExpectRowMatches("DecodingFromHTML5ZRV", {}, files, *unescaped);
  const auto escaped = RunPython("import html\ndef f(data): return html.escape(data.decode()).encode()", files);
  ASSERT_TRUE(escaped.has_value());
  ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{0}}, files, *escaped);
  if (!PhpIsThere()) GTEST_SKIP() << "php is not installed (Debian php-cli)";
  const auto kept =
      RunPhp("function f($s) { return htmlspecialchars($s, ENT_QUOTES | ENT_HTML5, 'UTF-8', false); }", files);
  ASSERT_TRUE(kept.has_value());
  ExpectRowMatches("EncodingToHTML5ZRV", {int32_t{10}}, files, *kept);
  // These lists go into a single-quoted PHP string as they are, so one with a quote or backslash
  // would need the hex2bin form used above.
  for (const char* allowed : {"", "<a><p><b><i>"}) {
    const auto stripped = RunPhp("function f($s) { return strip_tags($s, '" + std::string(allowed) + "'); }", files);
    ASSERT_TRUE(stripped.has_value());
    ExpectRowMatches("StripHTMLTagsZRV", {Text(allowed)}, files, *stripped);
  }
}

// The documented examples of the three rows (zrv help's source and the README's
// table), each held to its peer: the output an example shows is what the peer
// gives for its arguments.
struct DocExample {
  std::string where;
  std::vector<std::string> words;  // the function and its arguments
  std::string shown;               // "nil" for a nil result under --describe
};

// Picks out lines of the form `call` → `output`. A path that cannot be opened adds no examples,
// which the caller's minimum count is there to catch.
std::vector<DocExample> DocExamples() {
  std::vector<DocExample> out;
  for (const char* path : {ZRV_DOC, ZRV_README}) {
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const size_t arrow = line.find(" \u2192 ");
      if (arrow == std::string::npos) continue;
      // Finds the last pair of backticks before the arrow. In "`F x` → `y`" the arrow match starts
      // at 5, close is 4 and open is 0, so the call is "F x", and the pair after the arrow gives
      // "y".
      const size_t open = line.rfind('`', line.rfind('`', arrow - 1) - 1);
      const size_t close = line.rfind('`', arrow - 1);
      const size_t shownOpen = line.find('`', arrow);
      const size_t shownClose = line.find('`', shownOpen + 1);
      if (open == std::string::npos || shownClose == std::string::npos) continue;
      std::optional<std::vector<std::string>> words = ShellWords(line.substr(open + 1, close - open - 1));
      if (!words.has_value() || words->empty()) continue;
      if (words->front() == "--describe") words->erase(words->begin());
      const std::string& name = words->front();
      if (name != "DecodingFromHTML5ZRV" && name != "EncodingToHTML5ZRV" && name != "StripHTMLTagsZRV") continue;
      // `name` refers into `words`, so it must not be used once the words have been moved from.
      out.push_back({std::string(path) + ":" + std::to_string(number), std::move(*words),
                     line.substr(shownOpen + 1, shownClose - shownOpen - 1)});
    }
  }
  return out;
}

TEST_F(Html5PeersTest, DocumentedExamplesAreWhatThePeersGive) {
  if (!PhpIsThere()) GTEST_SKIP() << "php is not installed (Debian php-cli)";
  const std::vector<DocExample> examples = DocExamples();
  // Without a minimum, a change in how the documents are written could leave no examples and the
  // test would pass having compared nothing.
  ASSERT_GE(examples.size(), 18u) << "the examples of the three rows were not found";
  for (const DocExample& x : examples) {
    SCOPED_TRACE(x.where);
    ASSERT_GE(x.words.size(), 2u);
    const std::string& s = x.words[1];
    std::optional<std::vector<std::string>> want;
    if (x.words[0] == "DecodingFromHTML5ZRV") {
      want = RunPython(kUnescape, {s});
    } else if (x.words[0] == "EncodingToHTML5ZRV") {
      ASSERT_EQ(x.words.size(), 3u);
      const int options = std::stoi(x.words[2]);
      // Options outside 0 to 15 have no peer. The expected output is then empty, so the document
      // has to show "nil" for them.
      want = options >= 0 && options < 16 ? RunPhp(PhpEscapeReference(options), {s})
                                          : std::optional<std::vector<std::string>>({""});
    } else {
      ASSERT_EQ(x.words.size(), 3u);
      // PHP gets an empty list for "nil", which allows no tags either.
      const std::string allowed = x.words[2] == "nil" ? "" : x.words[2];
      want = RunPhp("function f($s) { return strip_tags($s, hex2bin('" + Hex(allowed) + "')); }", {s});
    }
    ASSERT_TRUE(want.has_value()) << "the peer could not be run";
    // An empty output of the peer is matched with "nil", as the documents show it.
    EXPECT_EQ(want->front().empty() ? "nil" : want->front(), x.shown);
  }
}

}  // namespace
}  // namespace zrv::testing
