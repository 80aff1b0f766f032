// The URL codec held against Python's urllib.parse. With safe="!*@", quote leaves
// the letters, the digits and "_.-!*@" as they are and writes every other byte as
// "%" and two upper-case digits, as the encoder with options 2 does (space %20,
// plus %2B); quote_plus does the same but writes a space as "+", as options 1
// does. One byte differs on purpose: Python always leaves "~" as it is (RFC 3986
// counts it unreserved), while the encoder's table writes %7E for it, so the
// reference's "~" is rewritten to %7E. The first test pins Python's set of bytes
// left alone to the encoder's, so that nothing else can differ unseen.
//
// unquote_to_bytes reads every "%" with two hex digits as the decoder does; the
// two differ on a "%" without its two digits (Python keeps it, the decoder makes a
// byte of whatever follows), so the decoder inputs here hold valid escapes only.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "first_difference.h"
#include "plugin_fixture.h"
#include "python_codec.h"
#include "test_seed.h"

namespace zrv::testing {
namespace {

constexpr const char* kQuote =
    "import urllib.parse\n"
    "def f(data): return urllib.parse.quote(data, safe='!*@').replace('~', '%7E').encode('ascii')";
constexpr const char* kQuotePlus =
    "import urllib.parse\n"
    "def f(data): return urllib.parse.quote_plus(data, safe='!*@').replace('~', '%7E').encode('ascii')";

// The bytes the encoder writes as themselves.
bool LeftAsItIs(int b) {
  return b == '!' || b == '*' || b == '-' || b == '.' || (b >= '0' && b <= '9') || b == '@' ||
         (b >= 'A' && b <= 'Z') || b == '_' || (b >= 'a' && b <= 'z');
}

std::vector<std::string> EveryByteAlone() {
  std::vector<std::string> out;
  for (int b = 0; b < 256; ++b) out.emplace_back(1, static_cast<char>(b));
  return out;
}

// Random bytes, with blanks and plus signs frequent enough to meet each other.
std::vector<std::string> RandomInputs(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 3);
  std::vector<std::string> out;
  for (size_t length : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 1000u, 65537u}) {
    std::string s(length, '\0');
    for (char& c : s) {
      const int k = kind(rng);
      c = static_cast<char>(k == 0 ? ' ' : k == 1 ? '+' : byte(rng));
    }
    out.push_back(s);
  }
  return out;
}

using UrlPythonTest = PluginTest;

TEST_F(UrlPythonTest, PythonLeavesTheEncodersSetAndTilde) {
  const std::vector<std::string> bytes = EveryByteAlone();
  const auto raw_quote = RunPython(
      "import urllib.parse\ndef f(data): return urllib.parse.quote(data, safe='!*@').encode('ascii')", bytes);
  ASSERT_TRUE(raw_quote.has_value()) << "python3 with urllib.parse could not be run";
  for (int b = 0; b < 256; ++b) {
    const bool python_keeps = (*raw_quote)[static_cast<size_t>(b)] == bytes[static_cast<size_t>(b)];
    EXPECT_EQ(python_keeps, LeftAsItIs(b) || b == '~') << "byte " << b;
  }
}

TEST_F(UrlPythonTest, EncodingMatchesQuote) {
  const ScopedTestSeed seed(20261226);
  std::vector<std::string> inputs = EveryByteAlone();
  for (std::string& s : RandomInputs(seed.seed())) inputs.push_back(std::move(s));
  struct Variant {
    int32_t options;
    const char* python;
  };
  for (const Variant& v : {Variant{2, kQuote}, Variant{1, kQuotePlus}}) {
    SCOPED_TRACE("options " + std::to_string(v.options));
    const auto want = RunPython(v.python, inputs);
    ASSERT_TRUE(want.has_value()) << "python3 with urllib.parse could not be run";
    for (size_t i = 0; i < inputs.size(); ++i) {
      const StringResult got = CallString("EncodingToURLZRV", {Raw(inputs[i]), v.options});
      EXPECT_TRUE(SameBytes(got.bytes, (*want)[i])) << "input " << Hex(inputs[i].substr(0, 64));
      EXPECT_EQ(got.encoding, uint32_t{EncodingASCII});
    }
  }
}

TEST_F(UrlPythonTest, DecodingOfValidEscapesMatchesUnquote) {
  const ScopedTestSeed seed(20261227);
  std::mt19937_64 rng(seed.seed());
  static constexpr char kDigits[] = "0123456789abcdefABCDEF";
  std::uniform_int_distribution<size_t> digit(0, sizeof kDigits - 2);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 3);
  std::vector<std::string> inputs;
  for (size_t length : {1u, 2u, 3u, 4u, 15u, 16u, 17u, 33u, 100u, 1000u, 65537u}) {
    std::string s;
    while (s.size() < length) {
      const int k = kind(rng);
      if (k == 0) {
        s += {'%', kDigits[digit(rng)], kDigits[digit(rng)]};
      } else if (k == 1) {
        s += '+';
      } else {
        const int b = byte(rng);
        s += static_cast<char>(b == '%' ? 'x' : b);
      }
    }
    inputs.push_back(s);
  }
  struct Variant {
    int32_t options;
    const char* python;
  };
  const Variant variants[] = {
      {0, "import urllib.parse\ndef f(data): return urllib.parse.unquote_to_bytes(data)"},
      {1, "import urllib.parse\ndef f(data): return urllib.parse.unquote_to_bytes(data.replace(b'+', b' '))"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE("options " + std::to_string(v.options));
    const auto want = RunPython(v.python, inputs);
    ASSERT_TRUE(want.has_value()) << "python3 with urllib.parse could not be run";
    for (size_t i = 0; i < inputs.size(); ++i) {
      const StringResult got = CallString("DecodingFromURLZRV", {Raw(inputs[i]), v.options});
      EXPECT_TRUE(SameBytes(got.bytes, (*want)[i])) << "input " << Hex(inputs[i].substr(0, 64));
      EXPECT_EQ(got.encoding, uint32_t{EncodingNone});
    }
  }
}

}  // namespace
}  // namespace zrv::testing
