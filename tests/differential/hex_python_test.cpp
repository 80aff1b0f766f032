// The hex codec held against Python's binascii, which agrees with it on every
// valid input: hexlify writes two digits per byte, high nibble first (upper-cased
// here, as the plug-in writes upper case), and unhexlify reads an even number of
// digits in either case. Invalid and odd-length text is left out: binascii raises
// on it, where the plug-in reads a non-digit as 0 and drops an odd last digit.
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

// Lengths around the kernels' block widths, and some long ones.
constexpr size_t kLengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 256, 4099, 70001};

std::string RandomBytes(std::mt19937_64& rng, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

using HexPythonTest = PluginTest;

TEST_F(HexPythonTest, EncodingMatchesHexlify) {
  const ScopedTestSeed seed(20261224);
  std::mt19937_64 rng(seed.seed());
  std::vector<std::string> inputs;
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  inputs.push_back(every_byte);
  for (size_t length : kLengths) inputs.push_back(RandomBytes(rng, length));

  const auto want = RunPython("import binascii\ndef f(data): return binascii.hexlify(data).upper()", inputs);
  ASSERT_TRUE(want.has_value()) << "python3 with binascii could not be run";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const StringResult got = CallString("EncodingToHexZRV", {Raw(inputs[i])});
    EXPECT_TRUE(SameBytes(got.bytes, (*want)[i])) << "input of " << inputs[i].size() << " bytes";
    EXPECT_EQ(got.encoding, uint32_t{EncodingASCII});
  }
}

TEST_F(HexPythonTest, DecodingMatchesUnhexlify) {
  const ScopedTestSeed seed(20261225);
  std::mt19937_64 rng(seed.seed());
  static constexpr char kDigits[] = "0123456789abcdefABCDEF";
  std::uniform_int_distribution<size_t> digit(0, sizeof kDigits - 2);
  std::vector<std::string> inputs;
  for (size_t length : kLengths) {
    std::string text(2 * length, '0');
    for (char& c : text) c = kDigits[digit(rng)];
    inputs.push_back(text);
  }
  // Every byte value in both cases of its letters.
  std::string lower, upper;
  for (int b = 0; b < 256; ++b) {
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    lower += {kLower[b >> 4], kLower[b & 15]};
    upper += {kUpper[b >> 4], kUpper[b & 15]};
  }
  inputs.push_back(lower);
  inputs.push_back(upper);

  const auto want = RunPython("import binascii\ndef f(data): return binascii.unhexlify(data)", inputs);
  ASSERT_TRUE(want.has_value()) << "python3 with binascii could not be run";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const StringResult got = CallString("DecodingFromHexZRV", {Raw(inputs[i])});
    EXPECT_TRUE(SameBytes(got.bytes, (*want)[i])) << "hex text of " << inputs[i].size() << " digits";
    EXPECT_EQ(got.encoding, uint32_t{EncodingNone});
  }
}

}  // namespace
}  // namespace zrv::testing
