// Byte-order marks, detected in and produced as host strings, through the host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;

class ByteOrderMarkTest : public PluginTest {
 protected:
  int32_t Detect(const host::Value& s) { return CallInteger("DetectUnicodeMarkersZRV", {s}); }
  StringResult Get(int32_t kind) { return CallString("GetUnicodeMarkersZRV", {kind}); }
};

TEST_F(ByteOrderMarkTest, DetectsTheMarkTheStoredBytesBeginWith) {
  struct Case {
    std::string_view hex;
    int32_t want;
  };
  const Case cases[] = {
      {"EFBBBF41", 1},
      {"EFBBBF", 1},
      {"FEFF0041", 3},
      {"FEFF", 3},
      {"FFFE4100", 4},
      {"0000FEFF", 6},
      {"0000FEFF41", 6},
      {"FFFE000041000000", 7},
      {"FFFE0000", 7},  // UTF-16 text whose first character is U+0000 reads as UTF-32
      {"FFFE0041", 4},  // the four-byte test fails, the two-byte one matches
      {"FFFE00", 4},    // too short for the four-byte mark
      {"0000FE", 0},
      {"4142", 0},
      {"EFBB", 0},
      {"FF", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(Raw(Unhex(c.hex))), c.want) << c.hex;
  }
  EXPECT_EQ(Detect(Nil()), 0);
  // The stored bytes count, whatever the string's encoding says.
  EXPECT_EQ(Detect(Tagged(Unhex("FFFE0000"), EncodingUTF8)), 7);
  EXPECT_EQ(Detect(Text("\xef\xbb\xbfhello")), 1);
  EXPECT_EQ(Detect(Text("hello")), 0);
}

TEST_F(ByteOrderMarkTest, ProducesTheMarkOfEachKind) {
  const StringResult utf8 = Get(1);
  EXPECT_EQ(utf8.bytes, "\xef\xbb\xbf");
  EXPECT_EQ(utf8.encoding, static_cast<uint32_t>(EncodingUTF8));
  EXPECT_EQ(Detect(Tagged(*utf8.bytes, EncodingUTF8)), 1);

  // The other kinds reach the host as UTF-16 or UTF-32 text in machine order and
  // come back as UTF-8: FF FE and FF FE 00 00 read as U+FEFF, FE FF as U+FFFE, and
  // 00 00 FE FF is no character at all.
  struct Case {
    int32_t kind;
    std::string want;
  };
  const Case cases[] = {
      {3, "\xef\xbf\xbe"},
      {4, "\xef\xbb\xbf"},
      {6, "\xef\xbf\xbd"},
      {7, "\xef\xbb\xbf"},
  };
  for (const Case& c : cases) {
    const StringResult r = Get(c.kind);
    EXPECT_EQ(r.bytes, c.want) << "kind " << c.kind;
    EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingUTF8)) << "kind " << c.kind;
  }
}

TEST_F(ByteOrderMarkTest, KindsTwoAndFiveAreFourAndSeven) {
  EXPECT_EQ(Get(2).bytes, Get(4).bytes);
  EXPECT_EQ(Get(5).bytes, Get(7).bytes);
}

TEST_F(ByteOrderMarkTest, UnknownKindsGiveNil) {
  for (int32_t kind : {0, -1, 8, 9, -2147483647 - 1, 2147483647}) {
    EXPECT_EQ(Get(kind).bytes, std::nullopt) << "kind " << kind;
  }
}

}  // namespace
}  // namespace zrv::testing
