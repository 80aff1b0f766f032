// The RFC 2045 quoted-printable rows against Python's quopri and binascii and
// PHP's quoted_printable_decode: what the encoder writes, both peers read back;
// the decoder equals both wherever the two agree. Inputs: random bytes, random
// mail-like text, and the licence texts and documents of this machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

constexpr const char* kEncode = "EncodingToQuotedPrintableRFCZRV";
constexpr const char* kDecode = "DecodingFromQuotedPrintableRFCZRV";

// PHP's decoder over every input in one run of php, driven from Python so that the
// inputs travel as records: nullopt when php is not installed.
std::optional<std::vector<std::string>> PhpDecode(const std::vector<std::string>& inputs) {
  // Each input becomes a record of a four-byte length, lowest byte first, followed by its bytes.
  // An input of 300 bytes (0x12C) starts with 2C 01 00 00, which PHP's unpack('V') reads back as
  // 300. The length prefix lets inputs hold any byte, NUL and line breaks included.
  std::string packed;
  for (const std::string& input : inputs) {
    const auto n = static_cast<uint32_t>(input.size());
    for (int shift = 0; shift < 32; shift += 8) packed.push_back(static_cast<char>((n >> shift) & 0xFF));
    packed += input;
  }
  // The PHP program answers in the same record format, one output for each input and in the same
  // order. check=True turns a failing php run into a Python exception instead of a cut answer.
  const char* kDriver = R"PY(
import shutil, subprocess
PHP = r'''
$in = stream_get_contents(STDIN); $at = 0; $out = '';
while ($at < strlen($in)) {
  $n = unpack('V', substr($in, $at, 4))[1];
  $d = quoted_printable_decode(substr($in, $at + 4, $n));
  $out .= pack('V', strlen($d)) . $d; $at += 4 + $n;
}
echo $out;
'''
def f(data):
    if shutil.which('php') is None: return b'absent'
    return subprocess.run(['php', '-r', PHP], input=data, capture_output=True, check=True).stdout
)PY";
  const auto out = RunPython(kDriver, {packed});
  // The marker cannot be mistaken for PHP's answer: read as a record, its first four letters would
  // be a length far beyond the two bytes left.
  if (!out.has_value() || (*out)[0] == "absent") return std::nullopt;
  std::vector<std::string> outputs;
  const std::string& data = (*out)[0];
  size_t at = 0;
  while (at + 4 <= data.size()) {
    uint32_t n = 0;
    // Puts the length together from its highest byte down, so 2C 01 00 00 gives 0x12C, or 300,
    // again.
    for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(k)]);
    at += 4;
    outputs.emplace_back(data.substr(at, n));
    at += n;
  }
  // Callers pair outputs with inputs by index, so a different number of records is no usable
  // answer.
  if (outputs.size() != inputs.size()) return std::nullopt;
  return outputs;
}

// Reads the whole file and then keeps at most the first `most` bytes. The cut may fall inside a
// character or a CR LF pair, which is fine for a codec of bytes. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const std::filesystem::path& path, size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() > most) s.resize(most);
  return s;
}

// Random bytes, mail-like text with every kind of line break, and real documents.
std::vector<std::string> Inputs(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> inputs;
  // 76 and 77 lie on either side of the 76-character line limit of RFC 2045.
  for (size_t length : {1u, 2u, 3u, 7u, 76u, 77u, 200u, 5000u}) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    inputs.push_back(bytes);
  }
  // Neighbouring pieces form further cases: "\r" before "\n" becomes one CR LF, and "  " before
  // "\r\n" leaves blanks at a line end.
  static const char* const kPieces[] = {"Dear ", "caf\xc3\xa9 ", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "=", " \r\n",
                                        "\r\n", "\n", "\r", "\t", "  ", "From ", ".", "x=3D", "\x01", "\xff",
                                        "quoted-printable ", "Subject: ", "=\r\n"};
  for (int k = 0; k < 40; ++k) {
    std::string text;
    const size_t count = 1 + static_cast<size_t>(rng() % 400);
    for (size_t i = 0; i < count; ++i) text += kPieces[rng() % std::size(kPieces)];
    inputs.push_back(text);
  }
  for (const char* dir : {"/usr/share/common-licenses", "/usr/share/doc/python3.11", "/usr/share/doc/git"}) {
    // With the error_code overload a directory that is not there yields an empty range instead of
    // an exception, so these inputs vary with the machine and not with the seed.
    std::error_code error;
    int taken = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      if (taken == 6) break;
      if (!entry.is_regular_file()) continue;
      inputs.push_back(ReadFile(entry.path(), 64 << 10));
      ++taken;
    }
  }
  return inputs;
}

// The input as text comes back: every line break as the chosen line end.
std::string AsLines(const std::string& in, const std::string& lineEnd) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' || in[i] == '\n') {
      // Steps over the LF of a CR LF so that the pair counts as one break: with "\n" as line end,
      // "a\r\nb\rc" becomes "a\nb\nc".
      if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
      out += lineEnd;
    } else {
      out += in[i];
    }
  }
  return out;
}

using QuotedPrintableRfcPeersTest = PluginTest;

TEST_F(QuotedPrintableRfcPeersTest, PeersReadTheEncoderBack) {
  const ScopedTestSeed seed(20261232);
  const std::vector<std::string> inputs = Inputs(seed.seed());
  struct Setting {
    int32_t lineLength, options;
  };
  for (const Setting setting : {Setting{76, 1}, Setting{76, 0}, Setting{76, 2}, Setting{40, 5}, Setting{4, 1},
                                Setting{998, 4}, Setting{13, 6}}) {
    SCOPED_TRACE("line length " + std::to_string(setting.lineLength) + ", options " + std::to_string(setting.options));
    std::vector<std::string> encoded, wants;
    for (const std::string& in : inputs) {
      const std::optional<std::string> e = CallBytes(kEncode, {Raw(in), setting.lineLength, setting.options});
      ASSERT_TRUE(e.has_value());
      encoded.push_back(*e);
      // Bit 1 asks for the exact bytes back. Without it line breaks are normalised, to LF with bit
      // 2 and to CR LF otherwise: "a\rb" is expected as "a\rb" under options 1, "a\r\nb" under 0
      // and "a\nb" under 2. Bit 4 does not change what is expected.
      wants.push_back((setting.options & 1) != 0 ? in : AsLines(in, (setting.options & 2) != 0 ? "\n" : "\r\n"));
    }
    const auto python = RunPython("import quopri\ndef f(data): return quopri.decodestring(data)", encoded);
    ASSERT_TRUE(python.has_value()) << "python3 with quopri could not be run";
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_TRUE(SameBytes((*python)[i], wants[i])) << "input " << i;
    const auto php = PhpDecode(encoded);
    if (!php.has_value()) {
      GTEST_SKIP() << "php (Debian php-cli) is not installed: PHP's quoted_printable_decode not compared";
    }
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_TRUE(SameBytes((*php)[i], wants[i])) << "input " << i;
  }
}

TEST_F(QuotedPrintableRfcPeersTest, DecoderEqualsBothPeersWhereTheyAgree) {
  const ScopedTestSeed seed(20261233);
  std::mt19937_64 rng(seed.seed());
  // Encoded text with faults: escapes of either case, cut and invalid escapes,
  // padded and bare soft breaks, every line break.
  static const char* const kPieces[] = {"=41", "=4a", "=C3=A9", "=", "=G", "=4", "= ", "=\t\r\n", "=\r\n", "=\n",
                                        "=\r", "\r\n", "\n", "\r", " ", "\t", "abc", "\xff", "==", "=  x"};
  // The seed plus one keeps Inputs from drawing the same random numbers as the generator above.
  std::vector<std::string> inputs = Inputs(seed.seed() + 1);
  for (int k = 0; k < 300; ++k) {
    std::string text;
    const size_t count = 1 + static_cast<size_t>(rng() % 30);
    // Joining can also complete a cut escape: "=4" followed by "abc" gives "=4abc", which begins
    // with the valid escape "=4a".
    for (size_t i = 0; i < count; ++i) text += kPieces[rng() % std::size(kPieces)];
    inputs.push_back(text);
  }
  const auto python = RunPython("import binascii\ndef f(data): return binascii.a2b_qp(data)", inputs);
  ASSERT_TRUE(python.has_value()) << "python3 with binascii could not be run";
  const auto php = PhpDecode(inputs);
  // Without PHP's answers there is no telling where the peers agree, so nothing can be compared.
  if (!php.has_value()) GTEST_SKIP() << "php (Debian php-cli) is not installed";
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Where the peers read a faulty text differently, neither serves as the expected answer, and
    // the input is passed over.
    if ((*python)[i] != (*php)[i]) continue;
    const std::optional<std::string> got = CallBytes(kDecode, {Raw(inputs[i])});
    // A call without a value counts as empty bytes, so it matches only where both peers decode to
    // nothing. The input is shown in hex, as it may hold control bytes, and only its first 200
    // bytes.
    EXPECT_TRUE(SameBytes(got.value_or(""), (*python)[i])) << "input " << Hex(inputs[i].substr(0, 200));
  }
}

}  // namespace
}  // namespace zrv::testing
