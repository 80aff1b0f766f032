#include "hoststring/text_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "in_process.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::MakeString;
using host::Runtime;
using host::StringRef;

// How the host reports its version decides how a view fetches its forms.
enum class HostVersion { kCopies, kConverts, kUnreported };

std::string Name(HostVersion v) {
  switch (v) {
    case HostVersion::kCopies: return "Copies";
    case HostVersion::kConverts: return "Converts";
    case HostVersion::kUnreported: return "Unreported";
  }
  return "";
}

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the enum's raw value.
void PrintTo(HostVersion v, std::ostream* os) { *os << Name(v); }

// Copies by length rather than up to a zero unit, so the result shows exactly what the view counts
// as content and stays usable after the view is gone.
std::vector<uint32_t> Units(rbText& view) {
  const uint32_t* units = view.GetWChar();
  return {units, units + view.LengthWChar()};
}

class TextViewTest : public InProcessTest, public ::testing::WithParamInterface<HostVersion> {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    // 2012.0 is the lowest version on the copying side and 2011.4 lies below it. A host that
    // reports no version is treated like the older one, as FetchEntry expects.
    switch (GetParam()) {
      case HostVersion::kCopies: Connect(2012.0); break;
      case HostVersion::kConverts: Connect(2011.4); break;
      case HostVersion::kUnreported: Connect(std::nullopt); break;
    }
  }

  // The entry the view must use to fetch a form on this host.
  std::string FetchEntry() const {
    return GetParam() == HostVersion::kCopies ? "call PluginGetStringData" : "call REALConvertString";
  }
  // Compares whole trace lines, so the text passed in must include the leading "call ".
  static size_t Count(const std::vector<std::string>& trace, const std::string& line) {
    return static_cast<size_t>(std::count(trace.begin(), trace.end(), line));
  }
};

TEST_P(TextViewTest, NilViewAnswersEmptyWithoutHostCalls) {
  Runtime::StartTrace();
  {
    // The view is destroyed before the trace stops, so a release call for the nil source would
    // fail the test too.
    rbText view(nullptr);
    EXPECT_EQ(view.LengthUTF8(), 0);
    EXPECT_EQ(view.LengthASCII(), 0);
    EXPECT_EQ(view.LengthWChar(), 0);
    EXPECT_STREQ(view.GetUTF8(), "");
    EXPECT_STREQ(view.GetASCII(), "");
    EXPECT_EQ(view.GetWChar()[0], 0u);
  }
  EXPECT_TRUE(Runtime::StopTrace().empty());
}

TEST_P(TextViewTest, FormsOfText) {
  StringRef s = host::MakeText("h\u00e9\U0001F600", EncodingUTF16);
  rbText view(s.get());
  EXPECT_EQ(std::string(view.GetUTF8(), static_cast<size_t>(view.LengthUTF8())), "h\u00e9\U0001F600");
  EXPECT_EQ(view.GetUTF8()[view.LengthUTF8()], '\0');
  // A character outside ASCII gives one question mark, even the last one, which takes two UTF-16
  // units and four UTF-8 bytes.
  EXPECT_EQ(std::string(view.GetASCII()), "h??");
  // Outside the Basic Multilingual Plane a character gives its two surrogates.
  EXPECT_EQ(Units(view), (std::vector<uint32_t>{0x68, 0xE9, 0xD83D, 0xDE00}));
  EXPECT_EQ(view.GetWChar()[4], 0u);
}

TEST_P(TextViewTest, RawBytesReadAsMacRoman) {
  StringRef raw = MakeString("\x80", EncodingNone);
  rbText view(raw.get());
  EXPECT_EQ(std::string(view.GetUTF8()), "\xC3\x84");
  EXPECT_EQ(view.LengthWChar(), 1);
  EXPECT_EQ(view.GetWChar()[0], 0xC4u);

  StringRef empty = MakeString("", EncodingNone);
  rbText emptyView(empty.get());
  EXPECT_EQ(emptyView.LengthUTF8(), 0);
  EXPECT_EQ(emptyView.LengthASCII(), 0);
  EXPECT_EQ(emptyView.LengthWChar(), 0);
}

// Raw bytes are read through a Mac OS Roman copy that lives only while the host
// makes a form from it: between fetches the view holds the source and its forms,
// and no second string as large as the source.
TEST_P(TextViewTest, RawBytesKeepNoMacRomanCopyBetweenFetches) {
  StringRef raw = MakeString("a\x80z", EncodingNone);
  const int64_t strings = Runtime::LiveStrings();
  const int64_t references = Runtime::LiveReferences();
  rbText view(raw.get());
  EXPECT_EQ(std::string(view.GetUTF8()), "a\xC3\x84z");
  EXPECT_EQ(std::string(view.GetASCII()), "a?z");
  // Below 2012.0 each form is a converted string of its own.
  const int64_t forms = GetParam() == HostVersion::kCopies ? 0 : 2;
  EXPECT_EQ(Runtime::LiveStrings(), strings + forms);
  EXPECT_EQ(Runtime::LiveReferences(), references + 1 + 2) << "the source's reference and the two forms";
  EXPECT_EQ(view.LengthWChar(), 3);
  EXPECT_EQ(view.GetWChar()[1], 0xC4u);
  EXPECT_EQ(Runtime::LiveStrings(), strings + forms);
}

TEST_P(TextViewTest, LeadingByteOrderMarksAreDropped) {
  struct Case {
    std::vector<uint16_t> in;
    std::vector<uint32_t> want;
  };
  // The results fit one order of steps: drop one leading FEFF, then one FFFE if it now comes
  // first. So FEFF FFFE 61 loses both marks, while FFFE FEFF 61 loses only the FFFE, because the
  // FEFF step has already passed.
  const Case cases[] = {
      {{0xFEFF, 0x61}, {0x61}},
      {{0xFEFF, 0xFFFE, 0x61}, {0x61}},
      {{0xFFFE, 0xFEFF, 0x61}, {0xFEFF, 0x61}},  // only the first is dropped
      {{0xFFFE, 0x61}, {0x61}},
      {{0xFEFF, 0xFEFF}, {0xFEFF}},
      {{0xFEFF}, {}},
      {{0x61, 0xFEFF}, {0x61, 0xFEFF}},  // not leading
  };
  for (const Case& c : cases) {
    std::string bytes(c.in.size() * 2, '\0');
    std::memcpy(bytes.data(), c.in.data(), bytes.size());
    StringRef s = MakeString(bytes, EncodingUTF16);
    rbText view(s.get());
    EXPECT_EQ(Units(view), c.want) << ::testing::PrintToString(c.in);
  }
}

// Length and pointer calls share one fetched form, so the five calls below cost two fetches. The
// source is already UTF-8, and its UTF-8 form is still fetched through the host.
TEST_P(TextViewTest, FormsAreFetchedOnceAndOnlyWhenAsked) {
  StringRef s = host::MakeText("abc", EncodingUTF8);
  Runtime::StartTrace();
  {
    rbText view(s.get());
    EXPECT_EQ(view.LengthUTF8(), 3);
    EXPECT_STREQ(view.GetUTF8(), "abc");
    EXPECT_EQ(view.LengthUTF8(), 3);
    EXPECT_EQ(view.LengthWChar(), 3);
    EXPECT_EQ(view.GetWChar()[2], uint32_t{'c'});
  }
  const std::vector<std::string> trace = Runtime::StopTrace();
  EXPECT_EQ(Count(trace, FetchEntry()), 2u) << "one fetch for UTF-8, one for UTF-16";
}

// A failed fetch has to be remembered as done. If an empty form were taken for one not yet
// fetched, the five calls would make five fetches instead of two.
TEST_P(TextViewTest, FailedFormStaysEmptyWithoutAskingAgain) {
  // The host cannot convert from an encoding it does not know.
  StringRef s = MakeString("abc", 0x7777);
  Runtime::StartTrace();
  {
    rbText view(s.get());
    EXPECT_EQ(view.LengthUTF8(), 0);
    EXPECT_STREQ(view.GetUTF8(), "");
    EXPECT_EQ(view.LengthUTF8(), 0);
    EXPECT_EQ(view.LengthWChar(), 0);
    EXPECT_EQ(view.LengthWChar(), 0);
  }
  EXPECT_EQ(Count(Runtime::StopTrace(), FetchEntry()), 2u);
}

TEST_P(TextViewTest, ViewReleasesEverythingItHeld) {
  StringRef s = host::MakeText("x\u00e9", EncodingUTF8);
  const int64_t before = Runtime::LiveReferences();
  {
    rbText view(s.get());
    view.GetUTF8();
    view.GetASCII();
    view.GetWChar();
    // The source's own reference plus the UTF-8 and ASCII forms; the UTF-16 form
    // was given back once the 32-bit form was made from it.
    EXPECT_EQ(Runtime::LiveReferences(), before + 3);
  }
  EXPECT_EQ(Runtime::LiveReferences(), before);
}

// The host fails to hand out a form (its copy or conversion answers false or nil):
// every form reads as empty, and the view keeps and releases nothing but its source.
TEST_P(TextViewTest, FormsStayEmptyWhenTheHostFailsToHandThemOut) {
  StringRef s = host::MakeText("abc", EncodingUTF8);
  Runtime::FailEntry(GetParam() == HostVersion::kCopies ? "PluginGetStringData" : "REALConvertString");
  const int64_t before = Runtime::LiveReferences();
  {
    rbText view(s.get());
    EXPECT_EQ(view.LengthUTF8(), 0);
    EXPECT_STREQ(view.GetUTF8(), "");
    EXPECT_EQ(view.LengthASCII(), 0);
    EXPECT_STREQ(view.GetASCII(), "");
    EXPECT_EQ(view.LengthWChar(), 0);
    EXPECT_EQ(view.GetWChar()[0], 0u);
    EXPECT_EQ(Runtime::LiveReferences(), before + 1) << "the source's reference only";
  }
  EXPECT_EQ(Runtime::LiveReferences(), before);
}

// The 32-bit form of every short length ends in four zero units right after its
// last unit, whatever the block's size rounds to.
TEST_P(TextViewTest, WideFormEndsInFourZeroUnits) {
  for (size_t count = 1; count <= 16; ++count) {
    std::string text;
    // Alternating two-byte and one-byte characters keeps the UTF-8 length apart from the unit
    // count: three characters take five bytes. A block sized or ended by the wrong count would
    // show.
    for (size_t i = 0; i < count; ++i) text += (i % 2 == 0) ? "\u00e9" : "z";
    StringRef s = host::MakeText(text, EncodingUTF8);
    rbText view(s.get());
    // An assertion that stops the test, because the reads below index the block by this count.
    ASSERT_EQ(view.LengthWChar(), static_cast<int32_t>(count));
    const uint32_t* units = view.GetWChar();
    EXPECT_EQ(units[count - 1], count % 2 == 1 ? 0xE9u : uint32_t{'z'});
    for (size_t i = count; i < count + 4; ++i) EXPECT_EQ(units[i], 0u) << "unit " << i << " of " << count;
  }
}

INSTANTIATE_TEST_SUITE_P(HostVersions, TextViewTest,
                         ::testing::Values(HostVersion::kCopies, HostVersion::kConverts,
                                           HostVersion::kUnreported),
                         [](const ::testing::TestParamInfo<HostVersion>& version) { return Name(version.param); });

TEST(WideFormSize, ContentAndFourZeroUnitsWithinTheStringRange) {
  EXPECT_EQ(zrv::WideFormBytes(1), 4 + 16);
  EXPECT_EQ(zrv::WideFormBytes(16), 64 + 16);
  // INT32_MAX / 4 is 536870911, less the four zero units 536870907. That many units take 4 *
  // 536870911 = 2147483644 bytes, which still fits in 32 signed bits; one more unit needs
  // 2147483648 and gives -1.
  constexpr int32_t kLargest = INT32_MAX / 4 - 4;
  EXPECT_EQ(zrv::WideFormBytes(kLargest), 4 * (int64_t{kLargest} + 4));
  EXPECT_EQ(zrv::WideFormBytes(kLargest + 1), -1);
}

class DataViewTest : public InProcessTest {};

TEST_F(DataViewTest, StoredBytesWithoutConversion) {
  StringRef s = MakeString(std::string("\xFF\x00z", 3), EncodingUTF8);
  // From 2012.0 on the view owns a record filled by the host; below that it has no record and
  // keeps the source string instead. The bytes must be the same both ways, including the zero in
  // the middle.
  for (double version : {2012.0, 2000.0}) {
    Connect(version);
    rbData view(s.get());
    EXPECT_EQ(std::string(view.data, static_cast<size_t>(view.length)), std::string("\xFF\x00z", 3));
    EXPECT_EQ(view.recordOwned, version >= 2012.0);
    EXPECT_EQ(view.source != nullptr, version < 2012.0);
  }
  rbData nil(nullptr);
  EXPECT_EQ(nil.data, nullptr);
  EXPECT_EQ(nil.length, 0);
}

// A copy the host refuses leaves the view without bytes and without a record to
// give back.
TEST_F(DataViewTest, RefusedCopyGivesNoBytes) {
  Connect(2012.5);
  StringRef s = MakeString("xyz", EncodingUTF8);
  Runtime::FailEntry("PluginGetStringData");
  rbData view(s.get());
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.length, 0);
  // The flag must stay false, since it tells whether the view has a record to give back.
  EXPECT_FALSE(view.recordOwned);
}

// Without "PluginGetStringData" the copy is made from "StringGetCString" and the
// host's byte-length method, and released by the plug-in itself.
TEST_F(DataViewTest, CopyFallbackWithoutGetStringData) {
  Runtime::HideEntry("PluginGetStringData");
  Connect(2012.5);
  StringRef s = host::MakeText("\u00e9", EncodingUTF8);
  {
    rbText view(s.get());
    EXPECT_EQ(std::string(view.GetUTF8()), "\xC3\xA9");
    EXPECT_EQ(Units(view), (std::vector<uint32_t>{0xE9}));
  }
  // PluginGetStringData is still hidden here, so both ways of copying are gone and the text reads
  // as empty.
  Runtime::HideEntry("StringGetCString");
  Connect(2012.5);
  {
    rbText view(s.get());
    EXPECT_EQ(view.LengthUTF8(), 0);
  }
}

}  // namespace
}  // namespace zrv::testing
