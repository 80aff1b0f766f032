// Tag removal, called through the host as a host program calls it.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "html_reference.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using namespace std::string_view_literals;

constexpr uint32_t kSeed = 20261224;

class HtmlTagsTest : public PluginTest {
 protected:
  std::optional<std::string> Remove(const host::Value& text) {
    return CallBytes("RemoveHTMLTagsZRV", {text});
  }
  std::optional<std::string> RemoveWith(const host::Value& text, const host::Value& replacement) {
    return CallBytes("RemoveHTMLTagsWithZRV", {text, replacement});
  }
};

struct Case {
  std::string_view text;
  std::optional<std::string_view> replacement;  // nullopt: the nil string
  std::optional<std::string_view> want;         // nullopt: nil
};

TEST_F(HtmlTagsTest, RemovesTags) {
  const Case cases[] = {
      {"a<1>c<2>d", {}, "acd"},
      {"<p>Hello</p>", {}, "Hello"},
      {"a<1>c", "*", "a*c"},
      {"a<123>c", "xy", "axyxyxyc"},      // one copy per byte inside
      {"a<1>c", "", "ac"},
      {"a<>c", "*", "ac"},                // the brackets yield nothing
      {"a<<1>>c", {}, "ac"},              // nested
      {"a<<1>>c", "*", "a*c"},
      {"<1><2>", {}, std::nullopt},       // all tags: nil
      {"<1><2>", "*", "**"},
      {"a<b", {}, "a"},                   // never closed: the rest goes
      {"a<b", "*", "a*"},
      {"a>b<c", {}, "ac"},                // a stray ">" takes the counter below 0
      {"a>b<c", "*", "a*c"},
      {"5 > 3", {}, "5 "},
      {"a>>b<c<d", {}, "ad"},             // two stray ">" take two "<" to undo
      {"a<12>c", "x\0y"sv, "axxc"},       // the replacement ends at its NUL
      {"a<\xC3\xA9>b", "*", "a**b"},      // one copy per UTF-8 byte
      {"\xC3\xA9<1>\xCF\x83", {}, "\xC3\xA9\xCF\x83"},
      {"", {}, std::nullopt},
      {"", "*", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got =
        c.replacement ? RemoveWith(Text(c.text), Text(*c.replacement)) : Remove(Text(c.text));
    const std::optional<std::string> want = c.want ? std::optional<std::string>(*c.want) : std::nullopt;
    EXPECT_EQ(got, want) << ::testing::PrintToString(c.text) << " with "
                         << ::testing::PrintToString(c.replacement);
  }
  EXPECT_EQ(RemoveWith(Text("a<1>c"), Nil()), "ac");
  EXPECT_EQ(Remove(Nil()), std::nullopt);
  EXPECT_EQ(RemoveWith(Nil(), Text("*")), std::nullopt);
  EXPECT_EQ(CallString("RemoveHTMLTagsZRV", {Text("a<b>")}).encoding, uint32_t{EncodingUTF8});
}

// The text is read in its UTF-8 form, whatever it is stored as; raw bytes count
// as Mac OS Roman.
TEST_F(HtmlTagsTest, ReadsTextAsUtf8) {
  EXPECT_EQ(Remove(Encoded("a<1>\xC3\xA9", EncodingUTF16)), "a\xC3\xA9");
  EXPECT_EQ(Remove(Raw("a\x8E<1>")), "a\xC3\xA9");
  EXPECT_EQ(RemoveWith(Text("a<12>"), Encoded("\xC3\xA9", EncodingWindowsLatin1)), "a\xC3\xA9\xC3\xA9");
}

// Random markup at lengths around the scan's blocks, and replacements short, long
// and longer than the batch they are copied in, against the model.
TEST_F(HtmlTagsTest, MatchesTheModelOnRandomText) {
  std::cout << "[   seed   ] " << kSeed << "\n";
  std::mt19937 rng(kSeed);
  const std::string_view alphabets[] = {"<>ab", "<<<>>>a\xC3\xA9 ", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa<b>"};
  const std::string longReplacement(3000, 'r');
  const std::string batchReplacement(2048, 'q');
  const std::optional<std::string_view> replacements[] = {
      std::nullopt, ""sv, "*"sv, "xyz"sv, std::string_view(longReplacement),
      std::string_view(batchReplacement)};
  const size_t lengths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 1000, 70000};
  for (std::string_view alphabet : alphabets) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (size_t length : lengths) {
      std::string text(length, '\0');
      for (char& c : text) c = alphabet[pick(rng)];
      for (const std::optional<std::string_view>& r : replacements) {
        if (r && r->size() > 100 && length > 1000) continue;  // hundreds of MiB of output
        // A text tagged UTF-8 is read as the bytes it holds, split characters and all.
        const std::optional<std::string> got = r ? RemoveWith(Text(text), Text(*r)) : Remove(Text(text));
        const std::string want = reference::RemoveTags(text, r.value_or(""));
        ASSERT_EQ(got.value_or(""), want) << "length " << length << " replacement size "
                                          << (r ? r->size() : 0);
        ASSERT_TRUE(!got || !got->empty());
      }
    }
  }
}

// One bracket at every offset of texts up to three blocks of the widest scan
// long, outside a tag (the copy's stop) and inside one (the search's stop), so
// that every form of both loops meets it in each lane and in the tail.
TEST_F(HtmlTagsTest, FindsABracketAtEveryOffset) {
  for (size_t length = 0; length <= 100; ++length) {
    const std::string plain(length, 'a');
    ASSERT_EQ(Remove(Text(plain)).value_or(""), plain) << length;
    ASSERT_EQ(Remove(Text("<" + plain)), std::nullopt) << length;
    for (size_t at = 0; at < length; ++at) {
      for (const char bracket : {'<', '>'}) {
        std::string text = plain;
        text[at] = bracket;
        // Inside a tag from the first byte on, and closed (or opened again) at `at`.
        const std::string inside = "<" + text + "<b";
        for (const std::string& t : {text, inside}) {
          ASSERT_EQ(RemoveWith(Text(t), Text("*")).value_or(""), reference::RemoveTags(t, "*"))
              << length << " " << at << " " << bracket;
        }
      }
    }
  }
}

// A tag long enough that its replacement fills many batches.
TEST_F(HtmlTagsTest, ReplacesLongTags) {
  const std::string text = "a<" + std::string(10000, 't') + ">b";
  EXPECT_EQ(RemoveWith(Text(text), Text("*")), "a" + std::string(10000, '*') + "b");
  EXPECT_EQ(RemoveWith(Text(text), Text("xy")).value_or("").size(), 20002u);
  EXPECT_EQ(RemoveWith(Text("<123>"), Text(std::string(2049, 'z'))), std::string(3 * 2049, 'z'));
}

// Below host version 2012.0 the views read converted host strings in place rather
// than copies; the results are the same, and each converted string is dropped.
TEST(HtmlTagsOnOlderHost, ReadsTextThroughConversion) {
  host::ScopedRuntimeSwitches switches;
  host::Runtime::SetVersion(std::nullopt);
  const std::unique_ptr<host::Plugin> older = host::Plugin::Load(PluginPath(), {.private_copy = true});
  auto remove = [&](const std::vector<host::Value>& args) {
    const host::CallResult result = CheckedCall(*older, "RemoveHTMLTagsWithZRV", args);
    const auto& s = std::get<host::StringRef>(result.value);
    return s.is_nil() ? std::nullopt : std::optional<std::string>(s.bytes());
  };
  EXPECT_EQ(remove({Encoded("a<1>\xC3\xA9", EncodingUTF16), Text("*")}), "a*\xC3\xA9");
  EXPECT_EQ(remove({Raw("a\x8E<12>"), Encoded("\xC3\xA9", EncodingWindowsLatin1)}),
            "a\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(remove({Text("<1>"), Nil()}), std::nullopt);
}

}  // namespace
}  // namespace zrv::testing
