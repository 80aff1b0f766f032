// The URL component codec held against the peers each form is named after: PHP's
// rawurlencode (form 0) and urlencode (form 3) on any bytes, Node's
// encodeURIComponent (form 1) and URLSearchParams (form 2) on well-formed text,
// and Python's urllib.parse.unquote_to_bytes for the strict decoder on every
// input whose escapes are all well-formed (and nil, with the offset Python's
// regular expression finds, on every other). Inputs: every byte alone, random
// bytes, random text of mixed scripts, markup and escapes (malformed pieces
// included for the byte peers), and the documents of this machine. Each peer runs
// once per test over all inputs; a test skips where its peer is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "first_difference.h"
#include "machine_documents.h"
#include "peer_codec.h"
#include "plugin_fixture.h"
#include "python_codec.h"
#include "test_seed.h"
#include "web_inputs.h"

namespace zrv::testing {
namespace {

constexpr size_t kDocumentBudget = size_t{3} << 20;

std::vector<std::string> ByteInputs(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> inputs;
  for (int b = 0; b < 256; ++b) inputs.emplace_back(1, static_cast<char>(b));
  for (std::string& s : RandomByteStrings(rng)) inputs.push_back(std::move(s));
  for (std::string& s : WebTexts(rng, true)) inputs.push_back(std::move(s));
  for (std::string& s : MachineDocuments(kDocumentBudget)) inputs.push_back(std::move(s));
  return inputs;
}

std::vector<std::string> TextInputs(uint64_t seed) {
  std::vector<std::string> inputs;
  for (std::string& s : ByteInputs(seed)) {
    if (WellFormedUtf8(s)) inputs.push_back(std::move(s));
  }
  return inputs;
}

class UrlComponentPeersTest : public PluginTest {
 protected:
  // Every input through `form`, against the peer's outputs, as UTF-8 text and, for
  // well-formed text, as UTF-16 text too (which the host hands over as UTF-8).
  void ExpectForm(int32_t form, const std::vector<std::string>& inputs, const std::vector<std::string>& want) {
    ASSERT_EQ(inputs.size(), want.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE("input " + std::to_string(i) + ": " + Hex(inputs[i].substr(0, 48)));
      const StringResult got = CallString("EncodingToURLComponentZRV", {Tagged(inputs[i], EncodingUTF8), form});
      EXPECT_TRUE(SameBytes(got.bytes, want[i]));
      if (got.bytes.has_value()) {
        EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8});
      }
      if (WellFormedUtf8(inputs[i]) && inputs[i].size() < 4096) {
        EXPECT_TRUE(SameBytes(CallBytes("EncodingToURLComponentZRV", {Encoded(inputs[i], EncodingUTF16), form}),
                              want[i]));
      }
    }
  }
};

TEST_F(UrlComponentPeersTest, RfcAndPhpFormsMatchPhp) {
  if (!HavePhp()) GTEST_SKIP() << "php (Debian php-cli) is not installed";
  const ScopedTestSeed seed(20261231);
  const std::vector<std::string> inputs = ByteInputs(seed.seed());
  const auto raw = RunPhp("function f($d) { return rawurlencode($d); }", inputs);
  ASSERT_TRUE(raw.has_value()) << "php could not run rawurlencode";
  ExpectForm(0, inputs, *raw);
  const auto plain = RunPhp("function f($d) { return urlencode($d); }", inputs);
  ASSERT_TRUE(plain.has_value()) << "php could not run urlencode";
  ExpectForm(3, inputs, *plain);
}

TEST_F(UrlComponentPeersTest, ComponentAndFormFormsMatchNode) {
  if (!HaveNode()) GTEST_SKIP() << "node is not installed";
  const ScopedTestSeed seed(20261232);
  const std::vector<std::string> inputs = TextInputs(seed.seed());
  const auto component = RunNode("function f(d) { return encodeURIComponent(d.toString('utf8')); }", inputs);
  ASSERT_TRUE(component.has_value()) << "node could not run encodeURIComponent";
  ExpectForm(1, inputs, *component);
  const auto form = RunNode(
      "function f(d) { return new URLSearchParams({k: d.toString('utf8')}).toString().slice(2); }", inputs);
  ASSERT_TRUE(form.has_value()) << "node could not run URLSearchParams";
  ExpectForm(2, inputs, *form);
}

// A lone surrogate reaches the encoder as the host's U+FFFD, which is what
// URLSearchParams writes for it (encodeURIComponent throws instead).
TEST_F(UrlComponentPeersTest, LoneSurrogatesAsUrlSearchParamsWritesThem) {
  std::u16string units = u"a";
  units.push_back(char16_t{0xD83D});
  units += u"b";
  units.push_back(char16_t{0xDE00});
  const std::string bytes(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  for (int32_t form = 0; form < 4; ++form) {
    EXPECT_EQ(CallBytes("EncodingToURLComponentZRV", {Tagged(bytes, EncodingUTF16), form}),
              "a%EF%BF%BDb%EF%BF%BD")
        << "form " << form;
  }
  if (!HaveNode()) GTEST_SKIP() << "node is not installed";
  const auto node = RunNode(
      "function f(d) { return new URLSearchParams({k: 'a\\uD83Db\\uDE00'}).toString().slice(2); }", {""});
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ((*node)[0], "a%EF%BF%BDb%EF%BF%BD");
}

TEST_F(UrlComponentPeersTest, StrictDecoderMatchesUnquoteToBytesOrRefuses) {
  const ScopedTestSeed seed(20261233);
  std::vector<std::string> inputs = ByteInputs(seed.seed());
  // Encoded texts, whose escapes are all well-formed, in both cases of hex digit.
  std::mt19937_64 rng(seed.seed());
  for (std::string& s : WebTexts(rng, true)) {
    std::string encoded;
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      static constexpr char kLower[] = "0123456789abcdef";
      static constexpr char kUpper[] = "0123456789ABCDEF";
      const char* digits = (c & 1) != 0 ? kLower : kUpper;
      if (c == ' ' && (c & 2) == 0) {
        encoded += '+';
      } else if (c < 0x80 && c != '%' && c != '+' && c > ' ') {
        encoded += static_cast<char>(c);
      } else {
        encoded += {'%', digits[c >> 4], digits[c & 15]};
      }
    }
    inputs.push_back(encoded);
  }
  const auto plain = RunPython(
      "import urllib.parse\ndef f(d): return urllib.parse.unquote_to_bytes(d)", inputs);
  const auto plus = RunPython(
      "import urllib.parse\ndef f(d): return urllib.parse.unquote_to_bytes(d.replace(b'+', b' '))", inputs);
  const auto offsets = RunPython(
      "import re\n"
      "def f(d):\n"
      "    m = re.search(rb'%(?![0-9A-Fa-f]{2})', d)\n"
      "    return str(m.start() if m else -1).encode()",
      inputs);
  ASSERT_TRUE(plain.has_value() && plus.has_value() && offsets.has_value()) << "python3 could not be run";
  size_t refused = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i) + ": " + Hex(inputs[i].substr(0, 48)));
    const int32_t offset = std::stoi((*offsets)[i]);
    EXPECT_EQ(CallInteger("URLMalformedOffsetZRV", {Tagged(inputs[i], EncodingUTF8)}), offset);
    for (bool plus_is_space : {false, true}) {
      const StringResult got = CallString("DecodingFromURLStrictZRV", {Raw(inputs[i]), plus_is_space});
      if (offset >= 0) {
        EXPECT_FALSE(got.bytes.has_value()) << "a malformed escape decoded";
        continue;
      }
      EXPECT_TRUE(SameBytes(got.bytes, plus_is_space ? (*plus)[i] : (*plain)[i]));
      if (got.bytes.has_value()) {
        EXPECT_EQ(got.encoding, uint32_t{EncodingNone});
      }
    }
    refused += offset >= 0 ? 1 : 0;
  }
  // Both kinds of input are there.
  EXPECT_GT(refused, 10u);
  EXPECT_LT(refused, inputs.size() - 10);
}

}  // namespace
}  // namespace zrv::testing
