// The text the HTML5 rows and tag stripping read is the text view's UTF-8 form,
// whether it is read in place or through the view: the two held to each other for
// every kind of string on a host that copies forms, one that converts them, one
// that reports no version, and one without the conversion entries.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "hoststring/text_views.h"
#include "in_process.h"
#include "textformat/html5_text.h"

namespace zrv::testing {
namespace {

class Html5TextTest : public InProcessTest, public ::testing::WithParamInterface<std::optional<double>> {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    Connect(GetParam());
  }
};

std::string ViewText(REALstringStruct* s) {
  rbText view(s);
  return std::string(view.GetUTF8(), static_cast<size_t>(view.LengthUTF8()));
}

TEST_P(Html5TextTest, InPlaceTextIsTheViewsText) {
  std::vector<host::StringRef> strings;
  strings.push_back(host::MakeString("a\xff&amp;\xe2\x82 \xed\xa0\x80<\xc3", EncodingUTF8));
  strings.push_back(host::MakeString("h\xc3\xa9 \xf0\x9f\x98\x80", EncodingUTF8));
  strings.push_back(host::MakeString(std::string("a\0b", 3), EncodingUTF8));
  strings.push_back(host::MakeString("", EncodingUTF8));
  strings.push_back(host::MakeString("\x80\x8e", EncodingNone));
  strings.push_back(host::MakeString("\xe9<", EncodingWindowsLatin1));
  strings.push_back(host::MakeString("a\xe9", EncodingASCII));
  strings.push_back(host::MakeText("h\u00e9\U0001F600", EncodingUTF16));
  for (bool withoutConversions : {false, true}) {
    host::ScopedRuntimeSwitches switches;
    if (withoutConversions) host::Runtime::FailEntry("REALConvertString");
    for (size_t i = 0; i < strings.size(); ++i) {
      const host::StringRef& s = strings[i];
      SCOPED_TRACE("string " + std::to_string(i) + (withoutConversions ? " without conversions" : ""));
      const std::string want = ViewText(s.get());
      Html5Text text(s.get());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes()), text.length()), want);
      EXPECT_EQ(text.bytes()[text.length()], 0);
    }
  }
  Html5Text nil(nullptr);
  EXPECT_EQ(nil.length(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HostVersions, Html5TextTest,
                         ::testing::Values(std::optional<double>(2012.0), std::optional<double>(2011.4),
                                           std::optional<double>()));

}  // namespace
}  // namespace zrv::testing
