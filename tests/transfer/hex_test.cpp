// The hex codec and the hex dump, called through the host as a host program calls
// them.
#include <cctype>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_fixture.h"
#include "transfer_reference.h"
#include "transfer_test_support.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

class HexTest : public PluginTest {
 protected:
  std::optional<std::string> Encode(const host::Value& s) { return CallBytes("EncodingToHexZRV", {s}); }
  std::optional<std::string> Decode(const host::Value& s) {
    return CallBytes("DecodingFromHexZRV", {s});
  }
};

TEST_F(HexTest, EncodesUpperCaseHighNibbleFirst) {
  const StringResult r = CallString("EncodingToHexZRV", {Raw("\x00\xff\x5a"sv)});
  EXPECT_EQ(r.bytes, "00FF5A");
  EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingASCII));
  EXPECT_EQ(Encode(Nil()), std::nullopt);
  EXPECT_EQ(Encode(Raw("")), std::nullopt);
  // The stored bytes are encoded, whatever encoding the string carries.
  EXPECT_EQ(Encode(Text("\xc3\xa9")), "C3A9");
}

TEST_F(HexTest, EncodesEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_TRUE(SameResult(Encode(Raw(all)), reference::HexEncode(all)));
}

TEST_F(HexTest, Decodes) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"4a4B", "\x4a\x4b"s},
      {"00FF5a", "\x00\xff\x5a"s},
      {"414", "\x41"s},    // odd last character dropped
      {"4", std::nullopt},  // one character
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(Raw(c.in)), c.want) << "input " << c.in;
  }
  EXPECT_EQ(Decode(Nil()), std::nullopt);
  EXPECT_EQ(CallString("DecodingFromHexZRV", {Raw("41")}).encoding,
            static_cast<uint32_t>(EncodingNone));
}

TEST_F(HexTest, DecodesLenientlyCountingNonDigitsAsZero) {
  struct Case {
    std::string_view in;
    std::string want;
  };
  const Case cases[] = {
      {"G1", "\x01"s},          // invalid first character counts as 0
      {"1G", "\x10"s},          // invalid second character adds nothing
      {"41 42", "\x41\x04"s},   // the space takes a digit position; the last 2 is dropped
      {"  ", "\x00"s},          // no digit at all still makes a byte
      {"-1+f", "\x01\x0f"s},    // signs are no digits
      {"\xff\xfe", "\x00"s},    // high bytes are no digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(Raw(c.in)), c.want) << "input " << ::testing::PrintToString(c.in);
  }
}

// Every pair of characters, in one string: all 65,536 of them decode as the plain
// model says, so every byte value is read right as a first and as a second digit.
TEST_F(HexTest, DecodesEveryCharacterPair) {
  std::string pairs;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      pairs += static_cast<char>(first);
      pairs += static_cast<char>(second);
    }
  }
  EXPECT_TRUE(SameResult(Decode(Raw(pairs)), reference::HexDecode(pairs)));
}

TEST_F(HexTest, RoundTripsRandomBytes) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  for (size_t length : {1u, 2u, 3u, 7u, 8u, 9u, 255u, 4096u, 65537u}) {
    const std::string bytes = RandomBytes(rng, length);
    const std::optional<std::string> hex = Encode(Raw(bytes));
    ASSERT_TRUE(hex.has_value());
    // Lower case reads the same as upper case.
    std::string lower = *hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Decode(Raw(*hex)), bytes) << "length " << length;
    EXPECT_EQ(Decode(Raw(lower)), bytes) << "length " << length;
  }
}

class HexstringTest : public PluginTest {
 protected:
  // Arguments in declaration order; nullopt passes the nil string.
  struct Dump {
    std::string_view input;
    int32_t hexlen;
    int32_t linelen;
    std::optional<std::string_view> linestart, lineend, spacer, filler;
  };
  static host::Value Piece(const std::optional<std::string_view>& p) { return p ? Raw(*p) : Nil(); }
  StringResult Run(const Dump& d) {
    return CallString("HexstringZRV", {Raw(d.input), d.hexlen, d.linelen, Piece(d.linestart),
                                       Piece(d.lineend), Piece(d.spacer), Piece(d.filler)});
  }
};

TEST_F(HexstringTest, WorkedExample) {
  const StringResult r = Run({"ABC", 2, 2, ""sv, "\r\n"sv, " "sv, std::nullopt});
  EXPECT_EQ(r.bytes, "41 42\r\n43 00\r\n");
  EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingASCII));
  // An odd group length splits the digits of a byte across groups and lines.
  EXPECT_EQ(Run({"ABC", 3, 1, ""sv, "\r\n"sv, " "sv, std::nullopt}).bytes, "414\r\n243\r\n");
}

TEST_F(HexstringTest, Layouts) {
  struct Case {
    const char* what;
    Dump dump;
    std::string want;
  };
  const std::string long_spacer(100, '-');
  const Case cases[] = {
      {"digits fill the last line exactly: no filler",
       {"ABCD", 2, 2, "<"sv, ">"sv, " "sv, "zz"sv}, "<41 42><43 44>"},
      {"two-byte filler, three characters missing: x y x",
       {"ABC", 3, 3, ""sv, "|"sv, "."sv, "xy"sv}, "414.243.xyx|"},
      {"filler repeats from its first byte",
       {"A", 4, 2, ""sv, ""sv, " "sv, "xyz"sv}, "41xy zxyz"},
      {"empty filler means the default 0",
       {"A", 2, 2, ""sv, ""sv, " "sv, ""sv}, "41 00"},
      {"linelen 1 never writes the spacer",
       {"ABC", 2, 1, "["sv, "]"sv, "SPACER"sv, std::nullopt}, "[41][42][43]"},
      {"nil pieces count as empty",
       {"AB", 1, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "414200"},
      {"line start and end on every line, the last included",
       {"ABCDE", 4, 1, "> "sv, "\n"sv, ""sv, "."sv}, "> 4142\n> 4344\n> 45..\n"},
      {"bytes of 128 or more in the pieces pass unchanged",
       {"A", 2, 2, "\xc3\xa9"sv, "\xff"sv, "\x80"sv, std::nullopt}, "\xc3\xa9" "41\x80" "00\xff"},
      {"a spacer much longer than the groups still gives every line in full",
       {"ABCDEFGHIJKLMNOPQ", 2, 16, ""sv, "\n"sv, long_spacer, std::nullopt},
       [&] {
         std::string want;
         const std::string digits = reference::HexEncode("ABCDEFGHIJKLMNOPQ") + std::string(30, '0');
         for (int line = 0; line < 2; ++line) {
           for (int g = 0; g < 16; ++g) {
             if (g > 0) want += long_spacer;
             want += digits.substr(static_cast<size_t>(line * 32 + g * 2), 2);
           }
           want += "\n";
         }
         return want;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.dump).bytes, c.want) << c.what;
  }
}

// The text ends at the first zero byte that a piece brings in; digits never hold
// one.
TEST_F(HexstringTest, ZeroBytesEndTheText) {
  struct Case {
    const char* what;
    Dump dump;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"spacer of one zero byte: line start and first group",
       {"ABCDEF", 2, 3, "#"sv, "\n"sv, "\0"sv, std::nullopt}, "#41"s},
      {"zero at the very start gives nil",
       {"AB", 2, 2, "\0abc"sv, "\n"sv, " "sv, std::nullopt}, std::nullopt},
      {"zero in the line end",
       {"ABC", 2, 2, ""sv, "!\0?"sv, " "sv, std::nullopt}, "41 42!"s},
      {"zero in the filler where the last line reaches it",
       {"A", 2, 2, ""sv, "\n"sv, " "sv, "a\0b"sv}, "41 a"s},
      {"zero in the filler beyond what the last line reads",
       {"A", 1, 3, ""sv, "\n"sv, ""sv, "x\0"sv}, "41x\n"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.dump).bytes, c.want) << c.what;
  }
}

TEST_F(HexstringTest, RefusedArgumentsGiveNil) {
  struct Case {
    const char* what;
    Dump dump;
  };
  const std::string big_spacer(4096, ' ');
  const Case cases[] = {
      {"hexlen 0", {"AB", 0, 2, ""sv, ""sv, ""sv, std::nullopt}},
      {"hexlen negative", {"AB", -2, 2, ""sv, ""sv, ""sv, std::nullopt}},
      {"linelen 0", {"AB", 2, 0, ""sv, ""sv, ""sv, std::nullopt}},
      {"linelen negative", {"AB", 2, INT32_MIN, ""sv, ""sv, ""sv, std::nullopt}},
      {"empty input", {"", 2, 2, "start"sv, "end"sv, " "sv, "x"sv}},
      // Sizes past the string range, refused before anything is allocated.
      {"hexlen * linelen wraps 32 bits", {"AB", INT32_MAX, INT32_MAX, ""sv, ""sv, ""sv, std::nullopt}},
      {"filler tail past 2^31 - 1", {"A", 1 << 16, 1 << 15, ""sv, ""sv, ""sv, std::nullopt}},
      {"filler length times the line past 2^31 - 1", {"A", 1 << 20, 1, ""sv, ""sv, ""sv, big_spacer}},
      {"one line past 2^31 - 1 with its spacers", {"A", 1, 1 << 20, ""sv, ""sv, big_spacer, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.dump).bytes, std::nullopt) << c.what;
  }
  EXPECT_EQ(CallBytes("HexstringZRV", {Nil(), 2, 2, Raw(""), Raw(""), Raw(" "), Nil()}), std::nullopt);
}

// The dump copies short pieces and groups as fixed-size blocks and longer ones
// exactly; the model copies byte by byte. Compared at the lengths where the two
// ways switch (16 and 17), for inputs of a few bytes and with every kind of piece.
TEST_F(HexstringTest, MatchesPlainModelAcrossCopyWidths) {
  const std::string pieces[] = {"", "|", "0123456789abcdef", "0123456789abcdefg", std::string(40, '~')};
  const std::string fillers[] = {"", "x", "xyz"};
  const std::string input = "\x01\x23\x45\x67\x89\xab\xcd\xef\x10";
  for (int32_t hexlen : {1, 2, 3, 15, 16, 17, 33}) {
    for (int32_t linelen : {1, 2, 3, 5}) {
      for (size_t length : {1u, 2u, 3u, 8u, 9u}) {
        for (const std::string& piece : pieces) {
          for (const std::string& filler : fillers) {
            const std::string_view in = std::string_view(input).substr(0, length);
            // Each piece in each role, the others short, so a long piece meets
            // short neighbours.
            const std::string_view start = piece;
            const std::string_view end = "\r\n";
            const std::string_view spacer = piece.size() % 2 ? std::string_view(piece) : " "sv;
            const std::string want =
                reference::HexDump(in, hexlen, linelen, start, end, spacer, filler);
            const std::optional<std::string> got =
                Run({in, hexlen, linelen, start, end, spacer, filler}).bytes;
            ASSERT_TRUE(SameResult(got, want))
                << "hexlen " << hexlen << " linelen " << linelen << " length " << length
                << " piece " << piece.size() << " filler " << ::testing::PrintToString(filler);
          }
        }
      }
    }
  }
}

TEST_F(HexstringTest, MatchesPlainModelOnRandomInput) {
  PrintSeed(kTransferSeed);
  std::mt19937 rng(kTransferSeed);
  const std::string input = RandomBytes(rng, 5000);
  for (int32_t hexlen : {2, 8, 7}) {
    for (int32_t linelen : {16, 4, 1}) {
      const std::string want = reference::HexDump(input, hexlen, linelen, "> ", "\n", " ", "..");
      EXPECT_TRUE(SameResult(Run({input, hexlen, linelen, "> "sv, "\n"sv, " "sv, ".."sv}).bytes, want))
          << "hexlen " << hexlen << " linelen " << linelen;
    }
  }
}

}  // namespace
}  // namespace zrv::testing
