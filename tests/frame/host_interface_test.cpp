/*
 * Calls the plug-in's REAL wrappers directly while the host runtime offers, hides or shows again
 * the entries behind them. Tests that need an entry gone hide it and connect anew, then judge the
 * wrappers by their results and by the lookups in the runtime's trace. String data is read twice
 * over: through the host's own entry, and through the fallback used once that entry is hidden.
 */
#include "frame/host_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "in_process.h"

namespace zrv::testing {
namespace {

using host::Runtime;
using host::StringRef;

class HostInterfaceTest : public InProcessTest {
 protected:
  // An address already found is kept, so hiding alone could leave it in use; the new connection
  // follows the change.
  static void Hide(const char* entry) {
    Runtime::HideEntry(entry);
    Connect(2012.5);
  }
};

TEST_F(HostInterfaceTest, MissingEntriesGiveNothingAndAreAskedForAgain) {
  StringRef s = host::MakeText("abc", EncodingUTF8);
  for (const char* entry : {"REALConvertString", "REALGetStringEncoding", "REALBuildString"}) {
    Hide(entry);
  }
  Runtime::StartTrace();
  EXPECT_EQ(REALConvertString(s.get(), EncodingUTF16), nullptr);
  EXPECT_EQ(REALGetStringEncoding(s.get()), 0u);
  EXPECT_EQ(originalREALBuildString("ab", 2), nullptr);
  EXPECT_EQ(REALConvertString(s.get(), EncodingUTF16), nullptr);
  std::vector<std::string> trace = Runtime::StopTrace();
  // Two failed calls, two lookups: a miss is not remembered. That is why the entries work again
  // below with no new connection.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "resolve REALConvertString"), 2);

  Runtime::ShowAllEntries();
  StringRef converted = StringRef::Adopt(REALConvertString(s.get(), EncodingUTF16));
  EXPECT_EQ(converted.encoding(), uint32_t{EncodingUTF16});
  EXPECT_EQ(REALGetStringEncoding(s.get()), uint32_t{EncodingUTF8});
  // Found once, the address is kept.
  Runtime::StartTrace();
  StringRef again = StringRef::Adopt(REALConvertString(s.get(), EncodingUTF16));
  trace = Runtime::StopTrace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "resolve REALConvertString"), 0);
}

TEST_F(HostInterfaceTest, StringDataFromTheHost) {
  StringRef s = host::MakeText("\u00e9", EncodingUTF8);
  REALstringData data{};
  ASSERT_TRUE(REALGetStringData(s.get(), EncodingUTF16, &data));
  EXPECT_EQ(data.length, 2);
  EXPECT_EQ(data.encoding, uint32_t{EncodingUTF16});
  // U+00E9 is the single unit 0x00E9, low byte first, so length counts two bytes. The explicit 2
  // keeps the zero byte in the expected string.
  EXPECT_EQ(std::string(static_cast<const char*>(data.data), 2), std::string("\xE9\x00", 2));
  REALDisposeStringData(&data);
  EXPECT_FALSE(REALGetStringData(nullptr, EncodingUTF8, &data));
}

TEST_F(HostInterfaceTest, StringDataFallbackCopiesThroughCString) {
  Hide("PluginGetStringData");
  StringRef s = host::MakeString("\x80z", EncodingMacRoman);
  struct Case {
    uint32_t encoding;
    std::string want;
  };
  const Case cases[] = {
      {EncodingNone, "\x80z"},        // stored bytes
      {EncodingMacRoman, "\x80z"},    // its own encoding
      {EncodingUTF8, "\xC3\x84z"},    // converted by the host
  };
  for (const Case& c : cases) {
    REALstringData data{};
    ASSERT_TRUE(REALGetStringData(s.get(), c.encoding, &data));
    // Reads four bytes past the length, because the fallback's copy ends in four zeros. For UTF-8,
    // 0x80 is U+00C4 in MacRoman, giving C3 84 7A: length 3, seven bytes compared.
    const std::string copy(static_cast<const char*>(data.data), static_cast<size_t>(data.length) + 4);
    EXPECT_EQ(copy, c.want + std::string(4, '\0'));
    EXPECT_EQ(data.encoding, c.encoding);
    REALDisposeStringData(&data);
    EXPECT_EQ(data.data, nullptr);
  }
  REALstringData data{};
  EXPECT_FALSE(REALGetStringData(nullptr, EncodingUTF8, &data));
  EXPECT_FALSE(REALGetStringData(s.get(), 0x7777, &data)) << "a conversion the host cannot make";
}

TEST_F(HostInterfaceTest, StringDataFallbackNeedsCStringAndLength) {
  StringRef s = host::MakeText("abc", EncodingUTF8);
  REALstringData data{};
  Hide("PluginGetStringData");
  Hide("REALLoadGlobalMethod");
  EXPECT_FALSE(REALGetStringData(s.get(), EncodingUTF8, &data));
  // Brought back first, so that the second refusal is owed to StringGetCString alone.
  Runtime::ShowEntry("REALLoadGlobalMethod");
  Hide("StringGetCString");
  EXPECT_FALSE(REALGetStringData(s.get(), EncodingUTF8, &data));
}

}  // namespace
}  // namespace zrv::testing
