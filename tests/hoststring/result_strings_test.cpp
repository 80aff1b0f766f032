/*
 * Checks how a block of bytes and an encoding code become a host string, how a named exception is
 * raised in the host, and how the exported conversion functions behave when called through the
 * plug-in boundary. The first two groups call the plug-in's functions directly in the test
 * process, and the last goes through Call. Tests that hide a host entry connect again afterwards,
 * before they call the plug-in. Raised exceptions are read back with TakePendingException, and
 * built strings are compared by bytes and usually by encoding tag too.
 */
#include "hoststring/result_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "in_process.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::Runtime;

class BuildUnicodeStringTest : public InProcessTest {};

// Copies the units as they lie in memory, so the bytes have the machine's own order, and the size
// is four bytes for each unit.
std::string UTF32(const std::vector<uint32_t>& units) {
  std::string bytes(units.size() * 4, '\0');
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

// A zero length, a negative length and a nil pointer each give nil, even for a code that names no
// known encoding. The trace is restarted for each encoding, so a stray host call is reported with
// the encoding that caused it.
TEST_F(BuildUnicodeStringTest, EmptyOrNilInputIsNilForEveryEncoding) {
  const char bytes[] = "abcd";
  const uint32_t encodings[] = {EncodingUTF32, EncodingUTF16, EncodingUTF8, EncodingASCII,
                                EncodingNone, EncodingMacRoman, EncodingWindowsLatin1, 0x1234u};
  for (uint32_t encoding : encodings) {
    SCOPED_TRACE(host::EncodingName(encoding));
    Runtime::StartTrace();
    EXPECT_EQ(REALBuildUnicodeString(bytes, 0, encoding), nullptr);
    EXPECT_EQ(REALBuildUnicodeString(bytes, -4, encoding), nullptr);
    EXPECT_EQ(REALBuildUnicodeString(nullptr, 4, encoding), nullptr);
    EXPECT_TRUE(Runtime::StopTrace().empty()) << "no host call for an empty input";
  }
}

TEST_F(BuildUnicodeStringTest, UTF32BecomesUTF8) {
  struct Case {
    std::vector<uint32_t> units;
    std::string want;  // hex of the UTF-8 bytes
  };
  // Values that are not Unicode scalars come out as U+FFFD, which is EF BF BD in UTF-8. For
  // 0x1F600 the pair is D83D DE00: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits are 0x3D and
  // lower ten bits 0x200.
  const Case cases[] = {
      {{0x41, 0xE9}, "41C3A9"},
      {{0x1F600}, "F09F9880"},     // a pair, not the low 16 bits
      {{0x10FFFF}, "F48FBFBF"},    // the last scalar value
      {{0x110000}, "EFBFBD"},      // beyond Unicode
      {{0xD800, 0x41}, "EFBFBD41"},  // a lone surrogate value
      {{0xDFFF}, "EFBFBD"},
      {{0xFEFF, 0x61}, "EFBBBF61"},  // a byte-order mark is a character here
  };
  for (const Case& c : cases) {
    const std::string in = UTF32(c.units);
    uint32_t encoding = 0;
    auto out = Bytes(REALBuildUnicodeString(in.data(), static_cast<int32_t>(in.size()), EncodingUTF32), &encoding);
    ASSERT_TRUE(out.has_value()) << c.want;
    EXPECT_EQ(Hex(*out), c.want);
    EXPECT_EQ(encoding, uint32_t{EncodingUTF8});
  }
}

// Six bytes hold one whole unit, 6 / 4 = 1, and the two left over must not turn into a character
// or an error.
TEST_F(BuildUnicodeStringTest, IncompleteLastUnitIsIgnored) {
  const std::string in = UTF32({0x263A}) + "\x01\x02";
  EXPECT_EQ(Hex(Bytes(REALBuildUnicodeString(in.data(), 6, EncodingUTF32)).value()), "E298BA");
}

// Below 800 bytes the units are narrowed on the stack, from 800 on in a heap block;
// both paths must give the same text, also when every unit becomes a pair.
TEST_F(BuildUnicodeStringTest, FixedBufferAndHeapBlockAgree) {
  for (uint32_t unit : {0x61u, 0x1F600u}) {
    // At four bytes a unit these are 792, 796, 800, 804 and 4000 bytes, so the limit is met from
    // both sides. With 0x1F600 each unit needs two 16-bit units, so 199 of them already need 398.
    for (size_t count : {198u, 199u, 200u, 201u, 1000u}) {
      SCOPED_TRACE(::testing::Message() << std::hex << unit << std::dec << " x" << count);
      const std::string in = UTF32(std::vector<uint32_t>(count, unit));
      uint32_t encoding = 0;
      auto out = Bytes(REALBuildUnicodeString(in.data(), static_cast<int32_t>(in.size()), EncodingUTF32), &encoding);
      EXPECT_EQ(encoding, uint32_t{EncodingUTF8});
      const std::string one = unit == 0x61 ? "a" : "\xF0\x9F\x98\x80";
      std::string want;
      for (size_t i = 0; i < count; ++i) want += one;
      EXPECT_EQ(out, want);
    }
  }
}

TEST_F(BuildUnicodeStringTest, UTF16ArrivesAsUTF8) {
  const char16_t units[] = u"\u00e9t\u00e9";
  uint32_t encoding = 0;
  // The length counts bytes, not units: three units are six bytes, which leaves out the literal's
  // terminating zero.
  auto out = Bytes(REALBuildUnicodeString(units, 6, EncodingUTF16), &encoding);
  EXPECT_EQ(Hex(out.value()), "C3A974C3A9");
  EXPECT_EQ(encoding, uint32_t{EncodingUTF8});
}

TEST_F(BuildUnicodeStringTest, OtherEncodingsKeepBytesAndTag) {
  // The explicit length keeps the zero byte inside the string. The bytes are not valid UTF-8
  // either, so the UTF-8 case shows that they are passed on without a check or a conversion.
  const std::string bytes("\x80\xFF\x00z", 4);
  const uint32_t encodings[] = {EncodingNone, EncodingASCII, EncodingUTF8, EncodingMacRoman, 0x1234u};
  for (uint32_t encoding : encodings) {
    uint32_t got = 0;
    auto out = Bytes(REALBuildUnicodeString(bytes.data(), 4, encoding), &got);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(got, encoding);
  }
}

TEST_F(BuildUnicodeStringTest, HostWithoutBuildEntryGivesNil) {
  Runtime::HideEntry("REALBuildString");
  Connect(2012.5);
  EXPECT_EQ(REALBuildUnicodeString("ab", 2, EncodingUTF8), nullptr);
  EXPECT_EQ(REALBuildUnicodeString("ab", 2, EncodingUTF16), nullptr);
  // The entry is asked for again once the host has it.
  Runtime::ShowEntry("REALBuildString");
  EXPECT_EQ(Bytes(REALBuildUnicodeString("ab", 2, EncodingUTF8)), "ab");
}

class RaiseExceptionTest : public InProcessTest {};

TEST_F(RaiseExceptionTest, RaisesNamedClassWithMessage) {
  RaiseException("OutOfMemoryException", "Failed to allocate memory for temporary buffer.");
  auto raised = Runtime::TakePendingException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->class_name, "OutOfMemoryException");
  EXPECT_EQ(raised->message, "Failed to allocate memory for temporary buffer.");
}

// The fallback class still carries the caller's message, so the text is not lost with the unknown
// name.
TEST_F(RaiseExceptionTest, UnknownClassRaisesNilObjectException) {
  RaiseException("NoSuchException", "lost");
  auto raised = Runtime::TakePendingException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->class_name, "NilObjectException");
  EXPECT_EQ(raised->message, "lost");
}

TEST_F(RaiseExceptionTest, EmptyOrNilMessageSetsNil) {
  // The cast gives both list elements the type const char*; a bare nullptr would leave the list's
  // type undeducible.
  for (const char* message : {"", static_cast<const char*>(nullptr)}) {
    RaiseException("OutOfMemoryException", message);
    auto raised = Runtime::TakePendingException();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->message, std::nullopt);
  }
}

// With PluginNewInstance hidden, neither the named class nor the fallback can be instantiated, and
// the call has to return without leaving an exception pending.
TEST_F(RaiseExceptionTest, NothingRaisedWhenNoClassCanBeMade) {
  Runtime::HideEntry("PluginNewInstance");
  Connect(2012.5);
  RaiseException("OutOfMemoryException", "x");
  EXPECT_FALSE(Runtime::TakePendingException().has_value());
}

// The host-visible conversions, through the boundary.
class HostConversionTest : public PluginTest {};

TEST_F(HostConversionTest, UnicodeAndNativeString) {
  struct Case {
    const char* function;
    host::Value in;
    std::string want;  // as zrv --describe shows it
  };
  // The hex shows stored bytes, low byte first for UTF-16: U+00E9 is E900. Byte 0x80 is U+00C4 in
  // Mac OS Roman, hence C400. NativeStringZRV gives UTF-8 whatever the input's encoding, and nil
  // stays nil in both directions.
  const Case cases[] = {
      {"UnicodeStringZRV", Text("\u00e9"), "UTF16 E900"},
      {"UnicodeStringZRV", Raw("\x80"), "UTF16 C400"},  // raw bytes read as Mac OS Roman
      {"UnicodeStringZRV", Nil(), "nil"},
      {"NativeStringZRV", Encoded("\u00e9", EncodingUTF16), "UTF8 C3A9"},
      {"NativeStringZRV", Encoded("\u00e9", EncodingWindowsLatin1), "UTF8 C3A9"},
      {"NativeStringZRV", Text("abc"), "UTF8 616263"},
      {"NativeStringZRV", Nil(), "nil"},
  };
  for (const Case& c : cases) {
    host::CallResult result = Call(c.function, {c.in});
    EXPECT_EQ(Describe(std::get<host::StringRef>(result.value)), c.want) << c.function << " " << c.want;
  }
}

}  // namespace
}  // namespace zrv::testing
