// The quoted-printable codec held against Python's quopri (binascii's b2a_qp and
// a2b_qp), both ways, on texts: the plug-in's decoder must read what quopri
// writes, and quopri's decoder must read what the plug-in writes. The two agree on
// the format (escapes of "=" and two hex digits, soft breaks of "=" and a line
// break, escaped blanks before a line break) but not on line breaks themselves:
// quopri keeps the input's line breaks as they are, the plug-in writes CR LF and
// its decoder gives LF. The texts therefore use LF only, and CR LF in quopri's
// decoding of the plug-in's text is folded to LF before the comparison.
//
// The texts: a letter committed beside this test, and prose made from a fixed
// seed with what quoted-printable has to take care of: "=" and things that look
// like escapes, blanks and tabs at line ends, lines of a lone full stop, long
// lines, empty lines, and UTF-8 text of two, three and four bytes a character.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "first_difference.h"
#include "plugin_fixture.h"
#include "python_codec.h"
#include "test_seed.h"

namespace zrv::testing {
namespace {

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ZRV_DIFFERENTIAL_TEXTS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Prose(std::mt19937_64& rng, size_t lines) {
  static const std::vector<std::string_view> kWords = {
      "the", "a", "of", "and", "to", "in", "is", "that", "for", "it", "with", "as", "was", "on",
      "string", "function", "host", "byte", "line", "break", "escape", "text", "encoding", "result",
      "nil", "call", "plug-in", "table", "digit", "length", "soft", "hard", "mail", "header",
      "x=y", "==", "=", "=41", "=3D", "=\t", "a=b=c", "100%", "C:\\path", "\"quoted\"", "<tag>",
      "caf\u00e9", "Gr\u00fc\u00dfe", "na\u00efve", "\u00bfqu\u00e9?", "\u20ac5", "\u00a3", "\u0394\u03b5\u03bb\u03c4\u03b1",
      "\u65e5\u672c\u8a9e", "\U0001F600", "\U0001D11E", "\x7f", "\x01",
  };
  std::uniform_int_distribution<size_t> word(0, kWords.size() - 1);
  std::uniform_int_distribution<int> words_in_line(0, 40);
  std::uniform_int_distribution<int> odd(0, 19);
  std::string out;
  for (size_t l = 0; l < lines; ++l) {
    const int special = odd(rng);
    if (special == 0) {
      out += ".\n";
      continue;
    }
    if (special == 1) {
      out += "\n";
      continue;
    }
    const int n = words_in_line(rng);
    for (int w = 0; w < n; ++w) {
      if (w > 0) out += odd(rng) == 0 ? "\t" : odd(rng) == 1 ? "  " : " ";
      out += kWords[word(rng)];
    }
    if (special == 2) out += "   ";  // blanks before the line break
    if (special == 3) out += " \t";
    out += "\n";
  }
  // Some texts end without a line break, some with a blank.
  const int end = odd(rng);
  if (end < 4 && !out.empty()) out.pop_back();
  if (end == 0) out += " ";
  return out;
}

std::vector<std::string> Texts(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> texts = {ReadFixture("letters.txt")};
  for (size_t lines : {1u, 2u, 5u, 20u, 100u, 1000u}) {
    for (int i = 0; i < 4; ++i) texts.push_back(Prose(rng, lines));
  }
  return texts;
}

std::string FoldCrLf(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

using QuotedPrintablePythonTest = PluginTest;

TEST_F(QuotedPrintablePythonTest, DecoderReadsQuopri) {
  const ScopedTestSeed seed(20261228);
  const std::vector<std::string> texts = Texts(seed.seed());
  for (const char* python : {
           "import quopri\ndef f(data): return quopri.encodestring(data)",
           "import quopri\ndef f(data): return quopri.encodestring(data, quotetabs=True)",
       }) {
    SCOPED_TRACE(python);
    const auto encoded = RunPython(python, texts);
    ASSERT_TRUE(encoded.has_value()) << "python3 with quopri could not be run";
    for (size_t i = 0; i < texts.size(); ++i) {
      const StringResult got = CallString("DecodingFromQuotedPrintableZRV", {Raw((*encoded)[i])});
      EXPECT_TRUE(SameBytes(got.bytes, texts[i])) << "text " << i << ", quopri wrote:\n" << (*encoded)[i].substr(0, 2000);
    }
  }
}

TEST_F(QuotedPrintablePythonTest, QuopriReadsTheEncoder) {
  const ScopedTestSeed seed(20261229);
  const std::vector<std::string> texts = Texts(seed.seed());
  // 0 stands for the one-argument form and its line length of 72.
  for (int32_t line_length : {0, 76, 40, 4, 2}) {
    SCOPED_TRACE("line length " + std::to_string(line_length));
    std::vector<std::string> encoded;
    for (const std::string& text : texts) {
      const std::optional<std::string> e =
          line_length == 0 ? CallBytes("EncodingToQuotedPrintableZRV", {Raw(text)})
                           : CallBytes("EncodingToQuotedPrintableZRV", {Raw(text), line_length});
      encoded.push_back(e.value_or(""));
    }
    const auto decoded = RunPython("import quopri\ndef f(data): return quopri.decodestring(data)", encoded);
    ASSERT_TRUE(decoded.has_value()) << "python3 with quopri could not be run";
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(SameBytes(FoldCrLf((*decoded)[i]), texts[i])) << "text " << i << ", the encoder wrote:\n" << encoded[i].substr(0, 2000);
    }
  }
}

}  // namespace
}  // namespace zrv::testing
