// StripHTMLTagsZRV through the host: the cases that show each rule of PHP's
// strip_tags, which tests/differential/html5_peers_test.cpp holds against PHP
// itself on generated and real texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using StripTagsTest = PluginTest;

struct Case {
  std::string_view in;
  std::string_view allowed;
  std::optional<std::string_view> want;  // nullopt: nil
};

TEST_F(StripTagsTest, RemovesTagsAsStripTagsDoes) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"<p>5 > 3 <b>ok</b></p>", "", "5 > 3 ok"},
      {"<p>5 > 3 <b>ok</b></p>", "<b>", "5 > 3 <b>ok</b>"},
      {"a<p title=\"x>y\">b", "", "ab"},                       // ">" inside quotes
      {"a<p title=\"x>y\">b", "<P>", "a<p title=\"xy\">b"},    // kept without it
      {"a < b and c <\td", "", "a < b and c <\td"},            // "<" before a blank
      {"a<b<c>d>e", "", "ae"},                                 // nested brackets
      {"x<!-- a > b -->y<!-- c", "", "xy"},                    // comments, one unclosed
      {"x<?php echo '?>'; ?>y<?php f(\"(?>\") ?>z", "", "xyz"},
      {"<?xml version=\"1.0\"?><r>t</r>", "", "t"},
      {"<!DOCTYPE html><html>t", "<html>", "< html><html>t"},  // PHP keeps its own form
      {"a\0b<p\0>c"sv, "", "abc"},                              // NULs dropped
      {"a\0b<p\0>c"sv, "<p>", "ab<p>c"},
      {"<BR/>x<br />y<br>", "<br>", "<BR/>x<br />y<br>"},
      {"<a href=x>t</a>", "<a><b>", "<a href=x>t</a>"},
      {"<ab>t", "<a>", "t"},                                   // names match whole
      {"t<a", "", "t"},                                        // an unclosed tag
      {"<p></p>", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " with " + std::string(c.allowed));
    const StringResult got = CallString("StripHTMLTagsZRV", {Text(c.in), Text(c.allowed)});
    EXPECT_EQ(got.bytes, c.want ? std::optional<std::string>(*c.want) : std::nullopt);
    if (got.bytes) {
      EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8});
    }
  }
}

TEST_F(StripTagsTest, NilAllowedTagsKeepNoneAndNilTextGivesNil) {
  EXPECT_EQ(CallBytes("StripHTMLTagsZRV", {Text("<b>x</b>"), Nil()}), "x");
  EXPECT_EQ(CallBytes("StripHTMLTagsZRV", {Nil(), Text("<b>")}), std::nullopt);
  // The allowed list ends at its first NUL, as PHP's comparison does.
  EXPECT_EQ(CallBytes("StripHTMLTagsZRV", {Text("<a>x<b>"), Text(std::string("<a>\0<b>", 7))}), "<a>x");
}

// A UTF-8 string's bytes are read as they stand, as the text view gives them:
// ill-formed ones stay where they are, as PHP keeps every byte that is no tag.
TEST_F(StripTagsTest, IllFormedBytesStayAsTheyAre) {
  EXPECT_EQ(CallBytes("StripHTMLTagsZRV", {Tagged("a\xff<b>\xe2\x82</b>\xc3", EncodingUTF8), Nil()}),
            "a\xff\xe2\x82\xc3");
  EXPECT_EQ(CallBytes("StripHTMLTagsZRV", {Raw("<b>\x80</b>"), Nil()}), "\u00c4");
}

}  // namespace
}  // namespace zrv::testing
