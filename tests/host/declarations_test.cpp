// Declarations in the host language as the host reads them at registration, and the
// defaults it fills in at a call.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "golden_table.h"
#include "host.h"
#include "plugin_fixture.h"

namespace zrv::testing {
namespace {

using host::Declaration;
using host::HostError;
using host::Type;
using host::TypeName;

// "Name(a string, n integer=46) string": the parse, one token per part.
std::string Render(const Declaration& d) {
  // A Declaration is turned back into one line of text so a whole parse can be compared at once,
  // and a mismatch shows name, types and defaults together.
  std::string out = d.name + "(";
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    if (i > 0) out += ", ";
    out += d.parameters[i].name + " " + std::string(TypeName(d.parameters[i].type));
    // The default is printed as the text the parser kept, not as a value: quotes, doubled quotes,
    // sign and letter case stay, while the spaces around "=" are gone. So "b as boolean = FALSE"
    // renders as "b boolean=FALSE".
    if (d.parameters[i].default_text) out += "=" + *d.parameters[i].default_text;
  }
  out += ")";
  // A declaration with no "as" after its closing parenthesis has an empty result, so "Foo()"
  // renders as "Foo()" and "Foo() as string" as "Foo() string".
  if (d.result) out += " " + std::string(TypeName(*d.result));
  return out;
}

// Keywords and type names are matched in any letter case, while function and parameter names keep
// theirs: "A AS STRING" comes out as "A string". Spaces and tabs may stand around any token or be
// missing beside punctuation, as in ")as double".
TEST(HostDeclarationsTest, ParsesGoodDeclarations) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {"Foo()", "Foo()"},
      {"  Foo ( )  ", "Foo()"},
      {"Foo() as string", "Foo() string"},
      {"foo(A AS STRING, b As Integer) AS Boolean", "foo(A string, b integer) boolean"},
      {"Mix(s as string,i as integer,d as double,b as boolean)",
       "Mix(s string, i integer, d double, b boolean)"},
      {"F_2(x_1 as double)as double", "F_2(x_1 double) double"},
      {"\tTabbed(\ta\tas\tinteger\t)\tas\tinteger", "Tabbed(a integer) integer"},
      {"D(n as integer=46, b as boolean = FALSE, d as double=-1.5e3, s as string=\"a\"\"b\")",
       "D(n integer=46, b boolean=FALSE, d double=-1.5e3, s string=\"a\"\"b\")"},
      {"D(d as double = 2, e as double=.5, n as integer=+7, s as string=\"\")",
       "D(d double=2, e double=.5, n integer=+7, s string=\"\")"},
      {"D(a as string, n as integer=1)", "D(a string, n integer=1)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Render(host::ParseDeclaration(c.text)), c.want);
  }
}

// Every declaration of the function table, with its spacing as it stands.
TEST(HostDeclarationsTest, ParsesTheFunctionTable) {
  // One row per declaration, in the order of kGoldenTable, because the loop below pairs the two by
  // index. Overloads share a name and differ in parameter count, such as EncodingToURLZRV with 1
  // and with 2.
  struct Row {
    std::string_view name;
    size_t parameters;
    std::optional<Type> result;
  };
  constexpr auto S = Type::kString;
  constexpr auto I = Type::kInteger;
  constexpr auto D = Type::kDouble;
  constexpr auto B = Type::kBoolean;
  // The number after each row is its position counted from 1, which is also what GoldenDeclaration
  // takes: number 28 is kRows[27].
  constexpr Row kRows[] = {
      {"JaroWinklerDistanceZRV", 2, D},  // 1
      {"LevenshteinDistanceZRV", 2, D},  // 2
      {"ScientificStrZRV", 2, S},  // 3
      {"StrZRV", 1, S},  // 4
      {"RandomBytesStringZRV", 2, S},  // 5
      {"StrCompBytesZRV", 2, I},  // 6
      {"StrCompCharactersZRV", 2, I},  // 7
      {"CountOccurancesZRV", 2, I},  // 8
      {"DetectUnicodeMarkersZRV", 1, I},  // 9
      {"GetUnicodeMarkersZRV", 1, S},  // 10
      {"StringIsHTMLreadyZRV", 1, B},  // 11
      {"StringANDZRV", 2, S},  // 12
      {"StringORZRV", 2, S},  // 13
      {"StringXORZRV", 2, S},  // 14
      {"StringXOR2ZRV", 2, S},  // 15
      {"UnicodeStringZRV", 1, S},  // 16
      {"NativeStringZRV", 1, S},  // 17
      {"DecodingFromMySQLZRV", 1, S},  // 18
      {"EncodingToHTMLZRV", 1, S},  // 19
      {"DecodingFromHTMLZRV", 1, S},  // 20
      {"EncodingToURLZRV", 1, S},  // 21
      {"EncodingToURLZRV", 2, S},  // 22
      {"DecodingFromURLZRV", 1, S},  // 23
      {"DecodingFromURLZRV", 2, S},  // 24
      {"EncodingToQuotedPrintableZRV", 1, S},  // 25
      {"EncodingToQuotedPrintableZRV", 2, S},  // 26
      {"DecodingFromQuotedPrintableZRV", 1, S},  // 27
      {"HexstringZRV", 7, S},  // 28
      {"EncodingToISO8859ZRV", 1, S},  // 29
      {"DecodingFromISO8859ZRV", 1, S},  // 30
      {"EncodingToCP1252ZRV", 1, S},  // 31
      {"DecodingFromCP1252ZRV", 1, S},  // 32
      {"EncodingToHexZRV", 1, S},  // 33
      {"DecodingFromHexZRV", 1, S},  // 34
      {"ReplaceNonPrintableCharactersZRV", 2, S},  // 35
      {"IsASCIIStringZRV", 1, B},  // 36
      {"IsASCIIStringZRV", 2, B},  // 37
      {"RemoveHTMLTagsZRV", 1, S},  // 38
      {"RemoveHTMLTagsWithZRV", 2, S},  // 39
      {"ConcatBinaryStringsZRV", 6, S},  // 40
      {"ConcatBinaryStringsZRV", 5, S},  // 41
      {"ConcatBinaryStringsZRV", 4, S},  // 42
      {"ConcatBinaryStringsZRV", 3, S},  // 43
      {"ConcatBinaryStringsZRV", 2, S},  // 44
      {"SQLReplaceBooleanZRV", 1, S},  // 45
      {"DecodingFromHTML5ZRV", 1, S},  // 46
      {"EncodingToHTML5ZRV", 2, S},  // 47
      {"StripHTMLTagsZRV", 2, S},  // 48
      {"EncodingToURLComponentZRV", 2, S},  // 49
      {"DecodingFromURLStrictZRV", 2, S},  // 50
      {"URLMalformedOffsetZRV", 1, I},  // 51
      {"DecodingFromWindows1252ZRV", 1, S},  // 52
      {"EncodingToWindows1252ZRV", 2, S},  // 53
      {"EncodingToQuotedPrintableRFCZRV", 3, S},  // 54
      {"DecodingFromQuotedPrintableRFCZRV", 1, S},  // 55
      {"QuotedPrintableProblemsZRV", 2, S},  // 56
      {"SecureRandomBytesZRV", 2, S},  // 57
      {"JaroWinklerSimilarityZRV", 3, D},  // 58
      {"EditDistanceZRV", 3, I},  // 59
      {"NormalizedEditDistanceZRV", 3, D},  // 60
  };
  // A declaration added to or dropped from only one of the tables stops the build here, which also
  // keeps kRows[i] in range in the loop.
  static_assert(std::size(kRows) == kGoldenTable.size());
  for (size_t i = 0; i < kGoldenTable.size(); ++i) {
    SCOPED_TRACE(kGoldenTable[i].declaration);
    // A declaration that does not parse throws HostError. Nothing here catches it, so the test
    // fails at that row and leaves the later ones unchecked.
    const Declaration d = host::ParseDeclaration(kGoldenTable[i].declaration);
    EXPECT_EQ(d.name, kRows[i].name);
    EXPECT_EQ(d.parameters.size(), kRows[i].parameters);
    EXPECT_EQ(d.result, kRows[i].result);
  }
  // The rows hold only counts and result types, so a few parameters are looked at more closely
  // here: a type, two defaults and a name.
  const Declaration random = host::ParseDeclaration(GoldenDeclaration(5));
  EXPECT_EQ(random.parameters[1].type, Type::kBoolean);
  // An absent default compares unequal to any text, so this also proves that the parameter has
  // one.
  EXPECT_EQ(random.parameters[1].default_text, "false");
  const Declaration replace = host::ParseDeclaration(GoldenDeclaration(35));
  EXPECT_EQ(replace.parameters[1].default_text, "46");
  const Declaration hexstring = host::ParseDeclaration(GoldenDeclaration(28));
  EXPECT_EQ(hexstring.parameters[6].name, "filler");
}

// Columns count from 1 and point at the token that did not fit. When the text runs out, the column
// is one past its last character: "Foo" has three characters and fails at column 4.
TEST(HostDeclarationsTest, RejectsMalformedDeclarations) {
  struct Case {
    std::string_view text;
    std::string_view want;  // part of the message
  };
  // A default fails in two ways: "abc" is no value at all, while 1.5 is a value that does not suit
  // an integer, as is 99999999999, which exceeds 32 bits. An unclosed string is reported at its
  // opening quote, column 17, not at the end. Parameter names that differ only in case count as
  // the same, so "A" after "a" is refused.
  constexpr Case kCases[] = {
      {"", "expected a function name at column 1, found the end of the text"},
      {"(a as string)", "expected a function name at column 1, found \"(\""},
      {"Foo", "expected \"(\" after the function name at column 4"},
      {"Foo(a string)", "expected \"as\" after the parameter name at column 7, found \"string\""},
      {"Foo(a as strin)", "expected a type (string, integer, double or boolean) at column 10"},
      {"Foo(a as string", "expected \",\" or \")\" after a parameter at column 16"},
      {"Foo(a as string,)", "expected a parameter name at column 17, found \")\""},
      {"Foo(1 as string)", "expected a parameter name at column 5, found \"1\""},
      {"Foo() as", "expected a type (string, integer, double or boolean) at column 9"},
      {"Foo() string", "expected \"as\" and a result type, or the end of the text at column 7"},
      {"Foo() as string extra", "at column 17, found \"extra\""},
      {"Foo() as string;", "expected a name, a value or punctuation at column 16, found \";\""},
      {"Foo(a as integer=)", "expected a default value at column 18"},
      {"Foo(a as integer=abc)", "expected a default value at column 18"},
      {"Foo(a as integer=1.5)", "a default that suits a parameter of type integer at column 18"},
      {"Foo(a as integer=99999999999)", "suits a parameter of type integer"},
      {"Foo(a as boolean=1)", "suits a parameter of type boolean"},
      {"Foo(a as string=1)", "suits a parameter of type string"},
      {"Foo(a as double=\"1\")", "suits a parameter of type double"},
      {"Foo(a as string=\"x)", "a closing quote after the string that starts here at column 17"},
      {"Foo(a as integer=1, b as integer)", "only parameters with defaults after one with a default"},
      {"Foo(a as integer, A as string)", "a parameter name not used before at column 19"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The message is needed as well as the type, hence a try block instead of EXPECT_THROW. The
    // ADD_FAILURE line is reached only when the parser accepts the text.
    try {
      host::ParseDeclaration(c.text);
      ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.want), std::string::npos) << message;
      // The frame is the same for each case: a fixed prefix, then the whole declaration at the
      // end, quoted but not escaped. For the empty text the ending is a pair of quotes with
      // nothing between.
      EXPECT_TRUE(message.starts_with("malformed declaration: ")) << message;
      EXPECT_TRUE(message.ends_with(", in \"" + std::string(c.text) + "\"")) << message;
    }
  }
}

// std::get throws when the variant holds another alternative, so each line checks the kind of the
// value as well as the value itself.
TEST(HostDeclarationsTest, ReadsDefaults) {
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, "46")), 46);
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, " -7 ")), -7);
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, "+7")), 7);
  // The lowest 32-bit integer has no positive counterpart, so the sign must be read together with
  // the digits. Its neighbour 2147483648, one past the top of the range, is among the refused
  // texts below.
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, "-2147483648")), INT32_MIN);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, "1.5")), 1.5);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, "-2")), -2.0);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, "1e3")), 1000.0);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, ".5")), 0.5);
  EXPECT_EQ(std::get<bool>(host::ParseDefault(Type::kBoolean, "true")), true);
  EXPECT_EQ(std::get<bool>(host::ParseDefault(Type::kBoolean, "False")), false);
  // Describe gives the encoding and the bytes in hex. The surrounding quotes are dropped, leaving
  // "-", which is byte 2D; an empty literal leaves the encoding name and a space.
  EXPECT_EQ(Describe(std::get<host::StringRef>(host::ParseDefault(Type::kString, "\"-\""))),
            "UTF8 2D");
  EXPECT_EQ(Describe(std::get<host::StringRef>(host::ParseDefault(Type::kString, "\"\""))),
            "UTF8 ");
  // A doubled quote inside a literal stands for one, so the six characters of the literal yield
  // three bytes.
  EXPECT_EQ(std::get<host::StringRef>(host::ParseDefault(Type::kString, "\"a\"\"b\"")).bytes(),
            "a\"b");

  struct Bad {
    Type type;
    std::string_view text;
  };
  // Several of these would pass a lenient number reader: "inf" and "nan", hexadecimal "0x10",
  // "1.5x" with its trailing letter, and "1e400", which is beyond the range of a double. In the
  // last string the second quote closes the literal early and leaves b and a quote over.
  constexpr Bad kBad[] = {
      {Type::kInteger, "1.5"},  {Type::kInteger, "2147483648"}, {Type::kInteger, ""},
      {Type::kInteger, "0x10"}, {Type::kDouble, "inf"},         {Type::kDouble, "nan"},
      {Type::kDouble, "1e400"}, {Type::kDouble, "1.5x"},        {Type::kBoolean, "1"},
      {Type::kBoolean, "yes"},  {Type::kString, "abc"},         {Type::kString, "\"abc"},
      {Type::kString, "\"a\"b\""},
  };
  for (const Bad& c : kBad) {
    // The type belongs in the trace because the text alone does not decide: "1.5" is refused for
    // an integer but accepted for a double above.
    SCOPED_TRACE(std::string(TypeName(c.type)) + " " + std::string(c.text));
    EXPECT_THROW(host::ParseDefault(c.type, c.text), HostError);
  }
}

TEST(HostDeclarationsTest, TypeNamesAndTypesOfValues) {
  EXPECT_EQ(TypeName(Type::kString), "string");
  EXPECT_EQ(TypeName(Type::kInteger), "integer");
  EXPECT_EQ(TypeName(Type::kDouble), "double");
  EXPECT_EQ(TypeName(Type::kBoolean), "boolean");
  // The type follows from the alternative the variant holds, so a StringRef that was given no text
  // still counts as a string. EveryRowTest leans on this when it compares a result with its
  // declared type.
  EXPECT_EQ(host::TypeOf(host::Value(host::StringRef())), Type::kString);
  EXPECT_EQ(host::TypeOf(host::Value(int32_t{1})), Type::kInteger);
  EXPECT_EQ(host::TypeOf(host::Value(1.0)), Type::kDouble);
  EXPECT_EQ(host::TypeOf(host::Value(true)), Type::kBoolean);
}

}  // namespace
}  // namespace zrv::testing
