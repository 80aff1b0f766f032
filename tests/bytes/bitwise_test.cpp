// The bitwise string operations, called through the host as a host program calls
// them, and compared with the byte-at-a-time model.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bitwise_reference.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using reference::BitwiseOp;

struct Operation {
  BitwiseOp op;
  const char* name;
};
constexpr Operation kOperations[] = {
    {BitwiseOp::kAnd, "StringANDZRV"},
    {BitwiseOp::kOr, "StringORZRV"},
    {BitwiseOp::kXor, "StringXORZRV"},
    {BitwiseOp::kXor2, "StringXOR2ZRV"},
};

// The seed of every random input here; printed so a failure can be replayed.
constexpr uint32_t kSeed = 20240817;

std::string RandomBytes(std::mt19937& rng, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

// A result against the model, where an empty model result means nil; long
// results are reported by their first difference rather than printed whole.
::testing::AssertionResult SameResult(const std::optional<std::string>& got,
                                      const std::string& want) {
  if (got.has_value() && got->empty())
    return ::testing::AssertionFailure() << "an empty string in place of nil";
  if (want.empty()) {
    if (!got.has_value()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "want nil, got " << got->size() << " bytes";
  }
  if (!got.has_value())
    return ::testing::AssertionFailure() << "want " << want.size() << " bytes, got nil";
  if (*got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "first difference at byte " << at << " (lengths "
                                       << got->size() << " and " << want.size() << ")";
}

class BitwiseTest : public PluginTest {
 protected:
  std::optional<std::string> Run(const char* name, const host::Value& a, const host::Value& b) {
    return CallBytes(name, {a, b});
  }
};

TEST_F(BitwiseTest, WorkedExamples) {
  struct Case {
    const char* name;
    std::string data;
    std::string key;
    std::string want;
  };
  std::string counting;  // 00 01 .. FF 00
  for (int i = 0; i < 257; ++i) counting += static_cast<char>(i & 0xff);
  const Case cases[] = {
      {"StringXORZRV", "abc", "\x20", "ABC"},
      {"StringANDZRV", "\xff\xff\xff\xff\xff", "\x0f\xf0", "\x0f\xf0\x0f\xf0\x0f"},
      {"StringORZRV", std::string(7, '\0'), "\x01\x02\x03", "\x01\x02\x03\x01\x02\x03\x01"},
      {"StringXOR2ZRV", "AAAA", "\x00"s, "\x41\x40\x43\x42"},
      {"StringXOR2ZRV", std::string(257, '\0'), "\x00"s, counting},
  };
  for (const Case& c : cases) {
    const StringResult r = CallString(c.name, {Raw(c.data), Raw(c.key)});
    EXPECT_TRUE(SameResult(r.bytes, c.want)) << c.name << " of " << Hex(c.data.substr(0, 16));
    EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingNone)) << c.name;
  }
}

// The fast paths against the model wherever they switch: data and keys around
// the word and vector widths, keys shorter than, as long as and longer than the
// data, keys whose period is repeated into a block and keys read where they are.
TEST_F(BitwiseTest, MatchesTheByteWiseRule) {
  std::cout << "[   seed   ] " << kSeed << "\n";
  std::mt19937 rng(kSeed);
  const size_t data_lengths[] = {0,  1,  2,  3,  4,  5,   6,   7,   8,    9,    15,
                                 16, 17, 63, 64, 65, 255, 256, 257, 1000, 4097, 20011};
  const size_t fixed_keys[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 64, 100, 2049, 4099};
  for (size_t n : data_lengths) {
    const std::string data = RandomBytes(rng, n);
    std::vector<size_t> key_lengths(std::begin(fixed_keys), std::end(fixed_keys));
    for (size_t m : {n, n + 1}) key_lengths.push_back(m);
    if (n > 0) key_lengths.push_back(n - 1);
    for (size_t m : key_lengths) {
      const std::string key = RandomBytes(rng, m);
      for (const Operation& o : kOperations) {
        EXPECT_TRUE(
            SameResult(Run(o.name, Raw(data), Raw(key)), reference::Bitwise(o.op, data, key)))
            << o.name << ", data " << n << " bytes, key " << m << " bytes";
      }
    }
  }
}

TEST_F(BitwiseTest, NilArgumentsAndEmptyData) {
  for (const Operation& o : kOperations) {
    // A nil key gives nil, not a copy of the data.
    EXPECT_EQ(Run(o.name, Raw("data"), Nil()), std::nullopt) << o.name;
    EXPECT_EQ(Run(o.name, Nil(), Raw("key")), std::nullopt) << o.name;
    EXPECT_EQ(Run(o.name, Nil(), Nil()), std::nullopt) << o.name;
    EXPECT_EQ(Run(o.name, Raw(""), Raw("key")), std::nullopt) << o.name;
    EXPECT_EQ(Run(o.name, Raw(""), Raw("")), std::nullopt) << o.name;
  }
}

// A key of no bytes is the zero byte after the key's content.
TEST_F(BitwiseTest, EmptyKeyActsAsOneZeroByte) {
  const std::string data = "\x01\x80\xff\x41\x00\x7f"s;
  EXPECT_EQ(Run("StringANDZRV", Raw(data), Raw("")), std::string(6, '\0'));
  EXPECT_EQ(Run("StringORZRV", Raw(data), Raw("")), data);
  EXPECT_EQ(Run("StringXORZRV", Raw(data), Raw("")), data);
  EXPECT_EQ(Run("StringXOR2ZRV", Raw(data), Raw("")), "\x01\x81\xfd\x42\x04\x7a"s);
  EXPECT_EQ(Run("StringXOR2ZRV", Raw(data), Raw("")),
            Run("StringXOR2ZRV", Raw(data), Raw("\x00"s)));
}

TEST_F(BitwiseTest, OneByteKeysOfAllOnesAndAllZeros) {
  std::mt19937 rng(kSeed);
  for (size_t n : {1u, 3u, 70u}) {
    const std::string data = RandomBytes(rng, n);
    EXPECT_EQ(Run("StringANDZRV", Raw(data), Raw("\xff")), data) << n;
    // Zero bytes are a result, not nil.
    EXPECT_EQ(Run("StringANDZRV", Raw(data), Raw("\x00"s)), std::string(n, '\0')) << n;
    EXPECT_EQ(Run("StringORZRV", Raw(data), Raw("\xff")), std::string(n, '\xff')) << n;
  }
}

TEST_F(BitwiseTest, ExclusiveOrTwiceRestoresTheData) {
  std::mt19937 rng(kSeed);
  for (size_t n : {1u, 5u, 300u, 5000u}) {
    const std::string data = RandomBytes(rng, n);
    for (size_t m : {size_t{0}, size_t{3}, size_t{16}, n + 1}) {
      const std::string key = RandomBytes(rng, m);
      for (const char* name : {"StringXORZRV", "StringXOR2ZRV"}) {
        const std::optional<std::string> once = Run(name, Raw(data), Raw(key));
        ASSERT_TRUE(once.has_value()) << name;
        EXPECT_TRUE(SameResult(Run(name, Raw(*once), Raw(key)), data))
            << name << " " << n << "/" << m;
      }
    }
  }
}

// Only the stored bytes count: text encodings are neither read nor carried over.
TEST_F(BitwiseTest, IgnoresTheInputEncodings) {
  const host::Value utf16 = Tagged("\xe9\x00\x41\x00"s, EncodingUTF16);
  const StringResult r = CallString("StringXORZRV", {utf16, Raw("\x01")});
  EXPECT_EQ(r.bytes, "\xe8\x01\x40\x01"s);
  EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingNone));
  const StringResult t = CallString("StringORZRV", {Text("\xc3\xa9"), Text("a")});
  EXPECT_EQ(t.bytes, "\xe3\xe9");
  EXPECT_EQ(t.encoding, static_cast<uint32_t>(EncodingNone));
}

// The index term starts again at 0 at byte 256, whatever the key's cycle.
TEST_F(BitwiseTest, IndexTermRepeatsEvery256Bytes) {
  const std::string data(600, '\x5a');
  const std::string key = "\x01\x02\x03";
  const std::optional<std::string> r = Run("StringXOR2ZRV", Raw(data), Raw(key));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 600u);
  EXPECT_EQ(static_cast<unsigned char>((*r)[256]), 0x5a ^ 0 ^ key[256 % 3]);
  EXPECT_EQ(static_cast<unsigned char>((*r)[513]), 0x5a ^ 1 ^ key[513 % 3]);
  EXPECT_TRUE(SameResult(r, reference::Bitwise(BitwiseOp::kXor2, data, key)));
}

}  // namespace
}  // namespace zrv::testing
