// The HTML codecs on text tagged UTF-8 (or ASCII), which they read in place and
// answer in UTF-8 without the host's UTF-16 conversions, held to what the same
// text gives through those conversions: the host's UTF-16 form of the text,
// tagged UTF-16, takes the codecs' UTF-16 way. Whatever the text holds (valid or
// not, references that decode to lone surrogates or to characters past 0xFFFF,
// any length around the scans' blocks), both ways must give the same bytes, the
// same nil and the same encoding.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_fixture.h"
#include "test_seed.h"
#include "utf8.h"

namespace zrv::testing {
namespace {

using namespace std::string_view_literals;

class HtmlInPlaceTest : public PluginTest {
 protected:
  // Both codecs on `bytes` tagged `encoding` against the same on the host's UTF-16
  // form of them.
  ::testing::AssertionResult SameBothWays(std::string_view bytes, uint32_t encoding = EncodingUTF8) {
    const host::StringRef units = host::Convert(host::MakeString(bytes, encoding), EncodingUTF16);
    if (units.is_nil()) return ::testing::AssertionFailure() << "the host gave no UTF-16 form";
    for (const char* name : {"EncodingToHTMLZRV", "DecodingFromHTMLZRV"}) {
      const StringResult direct = CallString(name, {Tagged(bytes, encoding)});
      const StringResult converted = CallString(name, {units});
      if (direct.bytes != converted.bytes) {
        return ::testing::AssertionFailure()
               << name << " of " << ::testing::PrintToString(std::string(bytes)) << "\n  in place: "
               << (direct.bytes ? ::testing::PrintToString(*direct.bytes) : "nil")
               << "\n  as UTF-16: " << (converted.bytes ? ::testing::PrintToString(*converted.bytes) : "nil");
      }
      if (direct.bytes && direct.encoding != converted.encoding) {
        return ::testing::AssertionFailure() << name << ": encoding " << direct.encoding << " in place of "
                                             << converted.encoding;
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Whether the encoder gave well-formed `text` its answer in place, without
  // handing it to the UTF-16 way (which asks the host for a conversion): a
  // window that gives up on text it should take gives the same bytes, so only
  // this shows it.
  ::testing::AssertionResult EncodedInPlace(std::string_view text) {
    host::Runtime::StartTrace();
    const StringResult result = CallString("EncodingToHTMLZRV", {Text(text)});
    const std::vector<std::string> trace = host::Runtime::StopTrace();
    if (std::find(trace.begin(), trace.end(), "call REALConvertString") == trace.end()) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "handed to the UTF-16 way: "
                                         << ::testing::PrintToString(std::string(text));
  }
};

// Pieces of text: ASCII, the specials, characters of two, three and four bytes,
// marks, and references of every kind, closed and not, that decode and that do not.
const std::string_view kPieces[] = {
    "a", "plain words ", " ", "<", ">", "&", "'", "\"", ";", "#", "x", "1", "9", "-",
    "\xC3\xA9",          // U+00E9, a name
    "\xC4\x81",          // U+0101, a number
    "\xCF\x91",          // U+03D1, the longest name
    "\xE2\x82\xAC",      // U+20AC
    "\xE2\x9C\x93",      // U+2713, five digits
    "\xEF\xBF\xBF",      // U+FFFF
    "\xEF\xBB\xBF",      // U+FEFF
    "\xEF\xBF\xBE",      // U+FFFE
    "\xF0\x9F\x98\x80",  // U+1F600
    "\xF4\x8F\xBF\xBF",  // U+10FFFF
    "&amp;", "&lt", "&thetasym;", "&sigmaf;", "&AMP;", "&abcdefgh;", "&#39;", "&#x41;", "&#xffff;", "&#65",
    "&#00065;", "&#65ab;", "&#0;", "&#-1;", "&#;", "&#1\xC3\xA9;", "&#1\xF0\x9F\x98\x80;",
    "&#1\xF0\x9F\x98\x80\xF0\x9F\x98\x80;", "&lt\xC3\xA9;", "&\xE2\x82\xAC;", "&#55357;&#56832;",
    "&#xD83D;&#xDE00;", "&#65536;", "&#99999;", "&#12345;",
};

std::string RandomText(std::mt19937& rng, size_t length, bool markup) {
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  while (text.size() < length) {
    // Markup: long plain stretches between the pieces, for the scans.
    if (markup && percent(rng) < 30) text += std::string(static_cast<size_t>(percent(rng)), 'p');
    text += kPieces[piece(rng)];
  }
  return text;
}

// Random valid UTF-8 at lengths around the scans' blocks of 16 and 32 bytes and
// the references' 16-byte loads, and long enough for the encoder's block to grow.
TEST_F(HtmlInPlaceTest, RandomTextGivesWhatItsUtf16FormGives) {
  const ScopedTestSeed seed(20261224);
  std::mt19937 rng(static_cast<uint32_t>(seed.seed()));
  std::vector<size_t> lengths;
  for (size_t length = 1; length <= 80; ++length) lengths.push_back(length);
  for (size_t length : {127u, 128u, 129u, 255u, 256u, 257u, 4095u, 4096u, 4097u, 40000u}) lengths.push_back(length);
  for (size_t length : lengths) {
    for (int round = 0; round < 6; ++round) {
      const std::string text = RandomText(rng, length, round % 2 == 0);
      ASSERT_TRUE(SameBothWays(text)) << "length " << length;
      // The encoder's output, which the decoder reads in place too.
      const StringResult encoded = CallString("EncodingToHTMLZRV", {Text(text)});
      if (encoded.bytes) {
        ASSERT_TRUE(SameBothWays(*encoded.bytes)) << "length " << length;
      }
    }
  }
}

// Output many times the input: the encoder's block grows, up to the longest
// output per byte.
TEST_F(HtmlInPlaceTest, OutputThatGrowsTheBlock) {
  for (std::string_view piece : {"\""sv, "\xCF\x91"sv, "\xF0\x9F\x98\x80"sv, "\xE2\x9C\x93"sv, "a\xC3\xA9"sv}) {
    for (size_t count : {1u, 100u, 5000u, 200000u}) {
      std::string text;
      for (size_t k = 0; k < count; ++k) text += piece;
      ASSERT_TRUE(SameBothWays(text)) << count;
    }
  }
}

// Sequences that are not well-formed UTF-8 at every position of a text that
// mixes all the codecs' cases, so that each of their loops meets them: the host's
// conversion replaces them, and the in-place way must give what that gives.
TEST_F(HtmlInPlaceTest, IllFormedSequencesAnywhere) {
  const std::string_view broken[] = {
      "\x80",              // a stray continuation byte
      "\xBF\xBF",
      "\xC3",              // cut short
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xC0\x80",          // overlong
      "\xC1\xBF",
      "\xE0\x9F\xBF",
      "\xF0\x8F\xBF\xBF",
      "\xED\xA0\x80",      // a surrogate
      "\xED\xBF\xBF",
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xC3\x28",          // a lead without its continuation
  };
  const std::string base =
      "ab <c> &amp; d\xC3\xA9" "f &#55357;&#56832; g\xF0\x9F\x98\x80h &lt x&#65; plain plain plain \xE2\x82\xAC;";
  for (std::string_view bad : broken) {
    for (size_t at = 0; at <= base.size(); ++at) {
      std::string text = base;
      text.insert(at, bad);
      ASSERT_TRUE(SameBothWays(text)) << "at " << at;
      // At the end of the text, where the loads stop short.
      ASSERT_TRUE(SameBothWays(text.substr(0, at + bad.size()))) << "ending at " << at;
    }
  }
}

// One thing that ends a plain stretch after plain text of every length up to
// three of the widest scans' blocks and more, so that the byte scans of both
// codecs meet it in every lane, in the tail and at the hand-over to the loops
// after them.
TEST_F(HtmlInPlaceTest, StretchEndsAtEveryOffset) {
  const std::string_view stoppers[] = {"\"", "&", "'", "<", ">", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                       "&amp;", "&#55357;&#56832;", "&lt", "\x80"};
  for (size_t before = 0; before <= 100; ++before) {
    for (std::string_view stopper : stoppers) {
      for (size_t after : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 40u}) {
        const std::string text = std::string(before, 'a') + std::string(stopper) + std::string(after, 'b');
        ASSERT_TRUE(SameBothWays(text)) << before << " " << after;
      }
    }
  }
}

// References that decode to surrogates or to characters past 0xFFFF: the UTF-16
// way joins a high surrogate with a low one that follows at once and converts
// anything else its own way.
TEST_F(HtmlInPlaceTest, SurrogateAndFiveDigitReferences) {
  const std::string_view cases[] = {
      "&#55357;", "&#56832;", "&#55357;x", "x&#56832;", "&#55357;&#55357;&#56832;", "&#55357;&#56832;&#56832;",
      "&#55357;&amp;", "&#55357;&;", "&#55357;&#65;", "&#55357;&#56832", "&#55357;&#56832;&#55357;",
      "&#xD800;&#xDC00;", "&#xDBFF;&#xDFFF;", "&#xDBFF;", "&#xDC00;", "&#55296;\xC3\xA9", "&#55296;&#65536;",
      "&#65536;", "&#99999;", "&#65536", "&#99999;&#56832;", "&#12345;&#55357;&#56832;", "&#65535;&#65536;",
  };
  for (std::string_view c : cases) {
    for (size_t before : {0u, 1u, 15u, 16u, 17u, 40u}) {
      for (size_t after : {0u, 1u, 8u, 16u, 17u}) {
        const std::string text = std::string(before, 'a') + std::string(c) + std::string(after, 'b');
        ASSERT_TRUE(SameBothWays(text)) << before << " " << after;
      }
    }
  }
}

// A reference whose run holds characters beyond ASCII, counted as UTF-16 units
// (one or two a character, not their bytes), at every distance from the end.
TEST_F(HtmlInPlaceTest, RunsWithCharactersBeyondAscii) {
  const std::string_view runs[] = {
      "&#65\xC3\xA9;", "&#6\xF0\x9F\x98\x80;", "&#6\xF0\x9F\x98\x80\xF0\x9F\x98\x80;", "&#65\xE2\x82\xAC\xE2\x82\xAC;",
      "&#1\xF0\x9F\x98\x80\xE2\x82\xAC;", "&#1\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9;", "&lt\xF0\x9F\x98\x80;",
      "&\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9;", "&#65\xC3\xA9", "&#65\xF0\x9F\x98\x80",
      "&abcdefg\xC3\xA9;", "&abcdefgh\xC3\xA9;", "&#1234\xC3\xA9",
  };
  for (std::string_view run : runs) {
    for (size_t after = 0; after <= 20; ++after) {
      std::string text(run);
      text.append(after, 'z');
      ASSERT_TRUE(SameBothWays(text)) << after;
      text.assign(1, 'x');
      text += run;
      text.append(after, ';');
      ASSERT_TRUE(SameBothWays(text)) << after;
    }
  }
}

// Text tagged ASCII is read in place while it is ASCII; a byte beyond it, which
// the host's conversion replaces, sends the text the UTF-16 way.
TEST_F(HtmlInPlaceTest, TextTaggedAscii) {
  const std::string_view cases[] = {
      "a<b & 'c'", "&lt;&#65;&#x41;&amp", "&#55357;&#56832;", "&#99999;", std::string_view("\0\x7f", 2),
      "a\xC3\xA9", "&#65\xC3\xA9;", "&lt\x80", "\xFF&amp;",
  };
  // The bytes of a mark at the start are no mark in ASCII.
  EXPECT_TRUE(SameBothWays("\xEF\xBB\xBF" "abc", EncodingASCII));
  EXPECT_TRUE(SameBothWays("\xEF\xBF\xBE" "&lt;", EncodingASCII));
  for (std::string_view c : cases) {
    for (size_t before : {0u, 16u, 40u}) {
      ASSERT_TRUE(SameBothWays(std::string(before, 'a') + std::string(c), EncodingASCII)) << before;
    }
  }
}

// Runs that begin alike and part at some unit: some decode and some do not, of
// every length from 0 to 9 (names, numbers, NULs that pack like the run one
// shorter), and pairs of surrogate references that share their first half. In
// text that repeats them, what a reference gave the first time stands for it
// later, and must be what it gives afresh.
const std::string_view kAlikeReferences[] = {
    "&;", "&l;", "&lt;", "&lt", "&lta;", "&ltx;", "&lt\0;"sv, "&l\0;"sv, "&LT;", "&gt;", "&g;",
    "&amp;", "&ampx;", "&am;", "&AMP;", "&alpha;", "&Alpha;", "&alphab;", "&alph;", "&epsilon;", "&epsilo;",
    "&thetasym;", "&thetasyx;", "&thetasymx;", "&abcdefg;", "&abcdefgh;", "&abcdefghi;", "&a b;", "&&lt;",
    "&#;", "&#6;", "&#65;", "&#065;", "&#65a;", "&#65-;", "&#6-5;", "&#-65;", "&#0;", "&#00000;", "&#1234;",
    "&#12345;", "&#123456;", "&#1234567;", "&#12345678;", "&#65\0;"sv, "&#x;", "&#x4;", "&#x41;", "&#x4a;",
    "&#x4g;", "&#X41;", "&#xffff;", "&#x10000;", "&#65535;", "&#65536;", "&#99999;", "&#8212;", "&#937;",
    "&#55357;&#56832;", "&#55357;&#56833;", "&#55356;&#57225;", "&#xD83D;&#xDE00;", "&#55357;&#xDE00;",
    "&#xD83D;&#56832;", "&#55357;&#56832;&#55357;&#56832;",
};

std::string AlikeReferenceText(std::mt19937& rng, size_t count) {
  std::uniform_int_distribution<size_t> piece(0, std::size(kAlikeReferences) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (size_t k = 0; k < count; ++k) {
    text += kAlikeReferences[piece(rng)];
    // Mostly one reference right after another, with a word or a character
    // beyond ASCII now and then.
    const int p = percent(rng);
    if (p < 10) text += "word ";
    else if (p < 15) text += "\xCE\xBB";
  }
  return text;
}

TEST_F(HtmlInPlaceTest, RepeatedReferencesThatBeginAlike) {
  const ScopedTestSeed seed(20261225);
  std::mt19937 rng(static_cast<uint32_t>(seed.seed()));
  for (size_t count : {2u, 5u, 20u, 200u, 3000u}) {
    for (int round = 0; round < 8; ++round) {
      const std::string text = AlikeReferenceText(rng, count);
      ASSERT_TRUE(SameBothWays(text)) << count;
      ASSERT_TRUE(SameBothWays(text, EncodingASCII)) << count;
    }
  }
  // Each at the end of a text that has met them all, closed and not, and with
  // every count of bytes after it up to and past the sixteen a load takes.
  std::string before;
  for (int twice = 0; twice < 2; ++twice) {
    for (std::string_view r : kAlikeReferences) before += r;
  }
  for (std::string_view r : kAlikeReferences) {
    std::string last(r);
    if (last.back() == ';') last.pop_back();
    for (std::string_view end : {std::string_view(r), std::string_view(last)}) {
      for (size_t after = 0; after <= 18; ++after) {
        ASSERT_TRUE(SameBothWays(before + std::string(end) + std::string(after, 'z')))
            << ::testing::PrintToString(std::string(end)) << " " << after;
      }
    }
  }
}

// More distinct references than a memo of a few hundred slots holds, several
// times over in different orders: slots are shared and taken over, and every
// reference must still give its own character. The decoder gives back the text
// the encoder was given.
TEST_F(HtmlInPlaceTest, MoreDistinctReferencesThanSlots) {
  const ScopedTestSeed seed(20261226);
  std::mt19937 rng(static_cast<uint32_t>(seed.seed()));
  std::vector<std::string> characters;
  // Every name of the table lies in these ranges, beside hundreds of numbers;
  // the emoji give pairs of references by the hundred.
  for (uint32_t c = 0x80; c < 0x400; ++c) characters.push_back(reference::Utf8(c));
  for (uint32_t c = 0x2000; c < 0x2700; c += 3) characters.push_back(reference::Utf8(c));
  for (uint32_t c = 0x1F300; c < 0x1F600; ++c) characters.push_back(reference::Utf8(c));
  for (const char* c : {"&", "<", ">", "\"", "'"}) characters.push_back(c);
  std::string text;
  for (int round = 0; round < 3; ++round) {
    std::shuffle(characters.begin(), characters.end(), rng);
    for (const std::string& c : characters) text += c;
  }
  const StringResult encoded = CallString("EncodingToHTMLZRV", {Text(text)});
  ASSERT_TRUE(encoded.bytes);
  ASSERT_TRUE(SameBothWays(*encoded.bytes));
  EXPECT_EQ(CallBytes("DecodingFromHTMLZRV", {Text(*encoded.bytes)}), text);
}

// Runs that pack alike and differ in length: every name with NULs after it up
// to eight units, which pack as the name does. Only the name itself decodes.
TEST_F(HtmlInPlaceTest, NamesPaddedWithNuls) {
  const ScopedTestSeed seed(20261227);
  std::mt19937 rng(static_cast<uint32_t>(seed.seed()));
  std::string all;
  for (uint32_t c = 0xA0; c < 0x400; ++c) {
    all += static_cast<char>(0xC0 | (c >> 6));
    all += static_cast<char>(0x80 | (c & 0x3F));
  }
  const StringResult encoded = CallString("EncodingToHTMLZRV", {Text(all)});
  ASSERT_TRUE(encoded.bytes);
  std::vector<std::string> runs;
  for (size_t at = 0; (at = encoded.bytes->find('&', at)) != std::string::npos; ++at) {
    const size_t end = encoded.bytes->find(';', at);
    const std::string name = encoded.bytes->substr(at + 1, end - at - 1);
    if (name[0] == '#') continue;
    for (size_t length = name.size(); length <= 9; ++length) {
      runs.push_back("&" + name + std::string(length - name.size(), '\0') + ";");
    }
  }
  ASSERT_GT(runs.size(), 500u);
  std::string text;
  for (int round = 0; round < 4; ++round) {
    std::shuffle(runs.begin(), runs.end(), rng);
    for (const std::string& r : runs) text += r;
  }
  ASSERT_TRUE(SameBothWays(text));
}

// A high surrogate's reference met many times, joined each time, and then
// followed by what cannot join it: the text goes the UTF-16 way, there as here.
TEST_F(HtmlInPlaceTest, KnownHighSurrogateWithoutItsLowHalf) {
  std::string known;
  for (int k = 0; k < 8; ++k) known += "&#55357;&#56832;&amp;";
  const std::string_view tails[] = {
      "&#55357;&#65;", "&#55357;&amp;", "&#55357;x", "&#55357;&#55357;&#56832;", "&#55357;&#56832",
      "&#55357;&#5683;", "&#55357;&#56832x;", "&#56832;", "&#55357;", "&#55357;&#56832;",
  };
  for (std::string_view tail : tails) {
    for (size_t after : {0u, 1u, 16u, 17u, 30u}) {
      ASSERT_TRUE(SameBothWays(known + std::string(tail) + std::string(after, 'b')))
          << ::testing::PrintToString(std::string(tail)) << " " << after;
    }
  }
}

// A reference met before, then text of every length across the 32 bytes the
// decoder reads after an "&", then each kind of stop: a reference met before
// (short, long, a pair), one not met yet, an "&" that starts none, a character
// beyond ASCII, a lone low surrogate, a byte that starts nothing, the end of
// the text; with a few bytes or none after it, so that a text may end anywhere
// in the window. Among what was met: runs that are no reference, and runs that
// hold an "&" of their own, in a reference that decodes and in one that does
// not.
TEST_F(HtmlInPlaceTest, KnownReferencesThenTextOfEveryLength) {
  const std::string_view known[] = {
      "&lt;", "&thetasym;", "&#65;", "&#12345;", "&#x41;", "&#55357;&#56832;", "&abc;", "&;", "&a&lt;",
      "&#65&lt;", "&#65ab;", "&abcdefgh;",
  };
  const std::string_view stops[] = {
      "&lt;", "&thetasym;", "&#55357;&#56832;", "&#937;", "&zz", "&", "\xCE\xBB", "\xF0\x9F\x98\x80", "&#56832;", "",
      // Bytes that are not well-formed, then the run of a reference met before.
      "\xFFlt;", "\xC3#65;",
  };
  std::string met;
  for (std::string_view k : known) met += k;
  const std::string_view filler = "pq; #x1 r&";
  for (std::string_view k : known) {
    for (size_t length = 0; length <= 40; ++length) {
      std::string text = met;
      text += k;
      // Plain text, with no "&" in it: the filler's last byte is left out.
      for (size_t at = 0; at < length; ++at) text += filler[at % (filler.size() - 1)];
      for (std::string_view stop : stops) {
        for (size_t after : {0u, 1u, 20u, 40u}) {
          const std::string all = text + std::string(stop) + std::string(after, 'z');
          ASSERT_TRUE(SameBothWays(all)) << ::testing::PrintToString(all);
          ASSERT_TRUE(SameBothWays(all, EncodingASCII)) << ::testing::PrintToString(all);
        }
      }
    }
  }
}

// Known references one after another, each with a stretch of text before it
// whose length is drawn anew, so that references fall at every offset of the
// windows and straddle them.
TEST_F(HtmlInPlaceTest, KnownReferencesAtEveryOffset) {
  const ScopedTestSeed seed(20261228);
  std::mt19937 rng(static_cast<uint32_t>(seed.seed()));
  const std::string_view references[] = {
      "&lt;", "&amp;", "&thetasym;", "&#65;", "&#955;", "&#12345;", "&#55357;&#56832;", "&#55356;&#57225;",
      "&abc;", "&lt", "&#65ab;", "&a&lt;", "\xCE\xBB", "&#xD83D;&#xDE00;",
  };
  std::uniform_int_distribution<size_t> pick(0, std::size(references) - 1);
  std::geometric_distribution<size_t> stretch(0.15);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 2000) {
      text.append(std::min<size_t>(stretch(rng), 70), 'w');
      text += references[pick(rng)];
    }
    for (size_t end : {text.size(), text.size() - 1, text.size() - 3, text.size() - 17, text.size() - 33}) {
      ASSERT_TRUE(SameBothWays(std::string_view(text).substr(0, end))) << round << " " << end;
    }
  }
}

// The encoder takes text beyond ASCII in windows of 16, 32 and 64 bytes that start
// where a character starts. Characters of every length, at the edges of the
// forms' ranges, land on every offset of two windows after prefixes of two-byte
// characters and of ASCII mixed with them, with characters after them up to past
// a window; a character cut by a window's end is the next one's, and none of
// this well-formed text goes the UTF-16 way. The host's block ends one byte past
// a string's content, so under AddressSanitizer a read past the text's end stops
// the test.
TEST_F(HtmlInPlaceTest, CharactersAcrossWindowEdges) {
  const std::string_view characters[] = {
      "\xC2\x80",          // U+0080, the least two-byte form
      "\xDF\xBF",          // U+07FF
      "\xC3\xA9",          // U+00E9, a name
      "\xE0\xA0\x80",      // U+0800, the least three-byte form
      "\xE2\x82\xAC",      // U+20AC, a name
      "\xE2\x9C\x93",      // U+2713, five digits
      "\xED\x9F\xBF",      // U+D7FF, below the surrogates
      "\xEE\x80\x80",      // U+E000, above them
      "\xEF\xBB\xBF",      // U+FEFF, a mark within the text
      "\xEF\xBF\xBE",      // U+FFFE
      "\xEF\xBF\xBF",      // U+FFFF
      "\xF0\x90\x80\x80",  // U+10000, the least four-byte form
      "\xF0\x9F\x98\x80",  // U+1F600
      "\xF4\x8F\xBF\xBF",  // U+10FFFF, the last
      "\"", "<", "&",
  };
  const std::string_view fills[] = {"\xCE\xBB", "a\xCE\xBB", "\xCE\xBB<", "\xF0\x9F\x8E\x89 "};
  for (std::string_view fill : fills) {
    for (size_t before = 0; before <= 140; ++before) {
      std::string prefix;
      while (prefix.size() < before) prefix += fill;
      for (std::string_view c : characters) {
        for (size_t after : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 90u}) {
          std::string text = prefix + std::string(c);
          // Whole characters after it, ASCII and two-byte by turns.
          for (size_t k = 0; k < after; ++k) text += k % 2 == 0 ? "x" : "\xCE\xBB";
          ASSERT_TRUE(SameBothWays(text)) << ::testing::PrintToString(std::string(c)) << " after "
                                          << prefix.size() << " bytes, " << after << " after it";
          ASSERT_TRUE(EncodedInPlace(text));
        }
      }
    }
  }
}

// Sequences that are not well-formed at every offset of text beyond ASCII long
// enough for windows of 32 bytes all the way: the window that holds one, or
// starts with it, must send the text the UTF-16 way, as the host's conversion
// replaces it.
TEST_F(HtmlInPlaceTest, IllFormedSequencesInDenseText) {
  const std::string_view broken[] = {
      "\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80",
      "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80", "\xF4\xBF\xBF\xBF", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF", "\xF8\x88\x80\x80",
      "\xFC\x84\x80\x80", "\xFE", "\xFF", "\xC3\x28", "\xC3\xC3\xA9", "\xE2\x28\xA1", "\xE2\x82\x28",
      "\xF0\x9F\x98\x41", "\xF0\x9F\xE2\x82\xAC", "\xC3\xA9\x80", "\xF0\x9F\x98\x80\xBF",
  };
  std::string base;
  for (int k = 0; k < 12; ++k) base += "\xCE\xBB\xCF\x8C\xE2\x82\xAC<\xF0\x9F\x98\x80\xE2\x9C\x93 a";
  for (std::string_view bad : broken) {
    for (size_t at = 0; at <= 96; ++at) {
      std::string text = base;
      text.insert(at, bad);
      ASSERT_TRUE(SameBothWays(text)) << ::testing::PrintToString(std::string(bad)) << " at " << at;
    }
    // Near the end, where the windows give way to one character at a time.
    for (size_t cut = 0; cut <= 70; ++cut) {
      const std::string text = base.substr(0, base.size() - cut) + std::string(bad);
      ASSERT_TRUE(SameBothWays(text)) << ::testing::PrintToString(std::string(bad)) << " " << cut << " from the end";
    }
  }
}

// A mark is skipped only as the first character, before dense text as before
// ASCII; further on it is a character, in a window or not.
TEST_F(HtmlInPlaceTest, MarksFirstAndWithin) {
  std::string dense;
  for (int k = 0; k < 30; ++k) dense += "\xCE\xB1\xF0\x9F\x91\x8D";
  for (std::string_view mark : {"\xEF\xBB\xBF"sv, "\xEF\xBF\xBE"sv}) {
    for (size_t at : {0u, 1u, 3u, 14u, 29u, 30u, 31u, 32u, 33u, 60u, 180u}) {
      std::string text = dense;
      text.insert(at - at % 6 + (at % 6 == 0 ? 0 : 6), mark);
      ASSERT_TRUE(SameBothWays(text)) << at;
      ASSERT_TRUE(SameBothWays(std::string(mark) + text)) << at;
    }
  }
  // The first mark alone is skipped: the encoding of the rest is the result.
  EXPECT_EQ(CallBytes("EncodingToHTMLZRV", {Text("\xEF\xBB\xBF" + dense)}),
            CallBytes("EncodingToHTMLZRV", {Text(dense)}));
}

// Nil in, nil out, and nothing to give: nil both ways.
TEST_F(HtmlInPlaceTest, NilAndEmpty) {
  for (const char* name : {"EncodingToHTMLZRV", "DecodingFromHTMLZRV"}) {
    EXPECT_EQ(CallBytes(name, {Text("")}), std::nullopt) << name;
    EXPECT_EQ(CallBytes(name, {Tagged("", EncodingASCII)}), std::nullopt) << name;
  }
  EXPECT_EQ(CallBytes("EncodingToHTMLZRV", {Text("\xEF\xBB\xBF")}), std::nullopt);
  EXPECT_EQ(CallBytes("EncodingToHTMLZRV", {Text("\xEF\xBF\xBE")}), std::nullopt);
  EXPECT_TRUE(SameBothWays("\xEF\xBB\xBF\xEF\xBB\xBF"));
  EXPECT_TRUE(SameBothWays("\xEF\xBB"));
}

}  // namespace
}  // namespace zrv::testing
