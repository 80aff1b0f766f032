// MySQL escapes and the boolean words of SQL statements, through the host.
#include <optional>
#include <string>
#include <string_view>

#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

class MySQLDecodeTest : public PluginTest {
 protected:
  std::optional<std::string> Decode(std::string_view bytes) {
    return CallBytes("DecodingFromMySQLZRV", {Raw(bytes)});
  }
};

TEST_F(MySQLDecodeTest, UndoesEachEscape) {
  struct Case {
    std::string_view in;
    std::string want;
  };
  const Case cases[] = {
      {R"(It\'s)", "It's"},
      {R"(a\nb)", "a\nb"},
      {R"(\\n)", R"(\n)"},  // the pair of backslashes is one backslash; n starts afresh
      {R"(\0)", "\x00"s},
      {R"(\Z)", "\x1a"},
      {R"(\%\_)", "%_"},
      {R"(\"x\")", "\"x\""},
      {R"(\b\r\t)", "\b\r\t"},
      {R"(\\\\)", R"(\\)"},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in), c.want) << c.in;
  }
}

TEST_F(MySQLDecodeTest, KeepsPairsThatAreNoEscape) {
  const std::string_view kept[] = {
      R"(\q)",   // not in the table
      R"(\N)",   // upper-case N is no escape
      R"(\z)",   // lower-case z is no escape
      R"(\B\R\T)",
      "\\\xff",  // a high byte after the backslash
  };
  for (std::string_view in : kept) {
    EXPECT_EQ(Decode(in), std::string(in)) << in;
  }
}

// A backslash that ends the input pairs with nothing and is kept alone: no zero
// byte is invented, and the result is never longer than the input.
TEST_F(MySQLDecodeTest, TrailingBackslashStaysAlone) {
  EXPECT_EQ(Decode("ab\\"), "ab\\");
  EXPECT_EQ(Decode("\\"), "\\");
  EXPECT_EQ(Decode("\\\\\\"), "\\\\");  // one pair, then the lone one
  EXPECT_EQ(Decode("x\\n\\"), "x\n\\");
}

TEST_F(MySQLDecodeTest, ReadsStoredBytesAndGivesRawBytes) {
  const StringResult r = CallString("DecodingFromMySQLZRV", {Text("caf\xc3\xa9\\t")});
  EXPECT_EQ(r.bytes, "caf\xc3\xa9\t");
  EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingNone));
  EXPECT_EQ(Decode(""), std::nullopt);
  EXPECT_EQ(CallBytes("DecodingFromMySQLZRV", {Nil()}), std::nullopt);
}

// Escapes spread over a long input, so the copy of the clean stretches between
// them is exercised at many offsets.
TEST_F(MySQLDecodeTest, LongInput) {
  std::string in, want;
  for (int i = 0; i < 5000; ++i) {
    const std::string clean(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
    in += clean + "\\n";
    want += clean + "\n";
  }
  EXPECT_EQ(Decode(in), want);
}

class SQLBooleanTest : public PluginTest {
 protected:
  std::optional<std::string> Replace(const host::Value& s) { return CallBytes("SQLReplaceBooleanZRV", {s}); }
  std::optional<std::string> Replace(std::string_view text) { return Replace(Text(text)); }
};

TEST_F(SQLBooleanTest, ReplacesWordsBetweenSeparators) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = TRUE AND b = false LIMIT 1",
       "SELECT * FROM t WHERE a = 1 AND b = 0 LIMIT 1"},
      {"INSERT INTO t VALUES (TRUE,False);", "INSERT INTO t VALUES (1,0);"},
      {"UPDATE t SET a = TRUE;", "UPDATE t SET a = 1;"},
      {"UPDATE t SET a = FALSE;", "UPDATE t SET a = 0;"},
      {"TRUE ", "1 "},
      {"tRuE\tfAlSe\n", "1\t0\n"},
      {"(true)", "(1)"},
      {"a = 'x' TRUE ;", "a = 'x' 1 ;"},
      {"\"it's\" TRUE ;", "\"it's\" 1 ;"},  // an apostrophe in double quotes opens nothing
      {"'a\"b' TRUE ;", "'a\"b' 1 ;"},
      {"x\x01TRUE\x1f", "x\x01" "1\x1f"},   // control bytes separate
      {"TRUE,TRUE,TRUE;", "1,1,1;"},
      {"'a\\' TRUE ;", "'a\\' 1 ;"},  // a backslash protects no quote
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Replace(c.in), std::string(c.want)) << c.in;
  }
}

TEST_F(SQLBooleanTest, LeavesWordsThatDoNotStandAlone) {
  const std::string_view unchanged[] = {
      "WHERE a = TRUE",     // the word ends the input
      "TRUE",
      "FALSE",
      "a=TRUE ;",           // "=" is no separator
      "TRUEST ;",
      "xTRUE ;",
      "TRUEx ;",
      "a.TRUE ;",
      "-FALSE ;",
      "FALS ;",
      "TRUE' ;",            // a quote after the word is no separator
      "'TRUE' ;",
      "\"TRUE\" ;",
      "'it''s TRUE' ;",     // the doubled apostrophe keeps the quote open
      "'open TRUE ;",       // an unclosed quote keeps the rest as it is
  };
  for (std::string_view in : unchanged) {
    EXPECT_EQ(Replace(in), std::string(in)) << in;
  }
}

TEST_F(SQLBooleanTest, NilAndEmpty) {
  EXPECT_EQ(Replace(Nil()), std::nullopt);
  EXPECT_EQ(Replace(Text("")), std::nullopt);
  const StringResult r = CallString("SQLReplaceBooleanZRV", {Text("TRUE ")});
  EXPECT_EQ(r.encoding, static_cast<uint32_t>(EncodingUTF8));
}

// The statement is read in its ASCII form: a character outside ASCII arrives as
// the host's "?", which separates nothing.
TEST_F(SQLBooleanTest, ReadsTheAsciiForm) {
  EXPECT_EQ(Replace("é TRUE ;"), "? 1 ;");
  EXPECT_EQ(Replace("éTRUE ;"), "?TRUE ;");
  EXPECT_EQ(Replace(Raw("TRUE ;")), "1 ;");
}

}  // namespace
}  // namespace zrv::testing
