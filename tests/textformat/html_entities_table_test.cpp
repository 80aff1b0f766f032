// The entity table and the two lookups built beside it, checked against an
// independent copy of the HTML 4.01 entity set and against the in-order walk of the
// table. These are internals the host boundary reaches only one text at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "html_entities_reference.h"
#include "html_reference.h"
#include "textformat/html_entities.h"

namespace {

using zrv::reference::kHtmlEntities;
using zrv::reference::WalkForCode;
using zrv::reference::WalkForName;

std::u16string Widen(std::string_view name) { return std::u16string(name.begin(), name.end()); }

int NameRow(const std::u16string& run) {
  return EscapeNameRow(reinterpret_cast<const uint16_t*>(run.data()), static_cast<int>(run.size()));
}

TEST(EscapeCodesTest, HoldsTheHtml401SetAndApos) {
  ASSERT_EQ(std::size(kHtmlEntities), size_t{kEscapeCodeCount});
  for (size_t i = 0; i < std::size(kHtmlEntities); ++i) {
    EXPECT_EQ(escapecodes[i].code, kHtmlEntities[i].code) << "row " << i;
    ASSERT_NE(escapecodes[i].name, nullptr) << "row " << i;
    EXPECT_STREQ(escapecodes[i].name, kHtmlEntities[i].name) << "row " << i;
  }
  EXPECT_EQ(escapecodes[kEscapeCodeCount].code, 0);
  EXPECT_EQ(escapecodes[kEscapeCodeCount].name, nullptr);
}

TEST(EscapeCodesTest, SortedByCodeWithEveryCodeAndNameOnce) {
  std::set<std::string> names;
  for (size_t i = 0; i < size_t{kEscapeCodeCount}; ++i) {
    if (i > 0) {
      EXPECT_LT(escapecodes[i - 1].code, escapecodes[i].code) << "row " << i;
    }
    EXPECT_TRUE(names.insert(escapecodes[i].name).second) << escapecodes[i].name;
  }
  EXPECT_STREQ(escapecodes[2].name, "apos");
  EXPECT_EQ(escapecodes[2].code, 0x27);
}

// The direct index gives the row the walk stops at, for every 16-bit unit.
TEST(EscapeCodesTest, CodeIndexAgreesWithTheWalkOnEveryUnit) {
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const auto unit = static_cast<uint16_t>(u);
    ASSERT_EQ(EscapeCodeRow(unit), WalkForCode(escapecodes.data(), unit)) << "unit " << u;
  }
}

// The name hash against the walk: every name, and the near misses a hash can get
// wrong (other case, prefixes, one unit more, a NUL or a wide unit in the run).
TEST(EscapeCodesTest, NameHashAgreesWithTheWalk) {
  std::vector<std::u16string> runs = {u"", u"thetasymx", u"abcdefgh", std::u16string(1, u'\0')};
  for (const zrv::reference::HtmlEntity& e : kHtmlEntities) {
    const std::u16string name = Widen(e.name);
    runs.push_back(name);
    for (size_t k = 0; k < name.size(); ++k) {
      std::u16string flipped = name;
      flipped[k] = static_cast<char16_t>(flipped[k] ^ 0x20);
      runs.push_back(flipped);
      runs.push_back(name.substr(0, k));
      std::u16string wide = name;
      wide[k] = static_cast<char16_t>(wide[k] + 0x100);
      runs.push_back(wide);
    }
    runs.push_back(name + u"s");
    runs.push_back(name + std::u16string(1, u'\0'));
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> letter('a', 'z');
  for (int i = 0; i < 20000; ++i) {
    std::u16string run(static_cast<size_t>(1 + i % 6), u'a');
    for (char16_t& c : run) c = static_cast<char16_t>(letter(rng));
    runs.push_back(run);
  }
  for (const std::u16string& run : runs) {
    ASSERT_EQ(NameRow(run), WalkForName(escapecodes.data(), run)) << std::string(run.begin(), run.end());
  }
  EXPECT_EQ(EscapeNameRow(nullptr, 0), -1);
  EXPECT_EQ(EscapeNameRow(nullptr, -1), -1);
}

}  // namespace
