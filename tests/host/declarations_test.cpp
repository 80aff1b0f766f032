// Declarations in the host language as the host reads them at registration, and the
// defaults it fills in at a call.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
  std::string out = d.name + "(";
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    if (i > 0) out += ", ";
    out += d.parameters[i].name + " " + std::string(TypeName(d.parameters[i].type));
    if (d.parameters[i].default_text) out += "=" + *d.parameters[i].default_text;
  }
  out += ")";
  if (d.result) out += " " + std::string(TypeName(*d.result));
  return out;
}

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

// Every declaration the plug-in registers, with its spacing as it stands.
TEST(HostDeclarationsTest, ParsesThePluginTable) {
  struct Row {
    std::string_view text;
    std::string_view name;
    size_t parameters;
    std::optional<Type> result;
  };
  constexpr auto S = Type::kString;
  constexpr auto I = Type::kInteger;
  constexpr auto D = Type::kDouble;
  constexpr auto B = Type::kBoolean;
  constexpr Row kRows[] = {
      {"JaroWinklerDistanceZRV(a as string, b as string) as double", "JaroWinklerDistanceZRV", 2, D},
      {"LevenshteinDistanceZRV(a as string, b as string) as double", "LevenshteinDistanceZRV", 2, D},
      {"ScientificStrZRV(d as double, digits as integer) as string", "ScientificStrZRV", 2, S},
      {"StrZRV(d as double) as string", "StrZRV", 1, S},
      {"RandomBytesStringZRV(Length as integer, ASCII as boolean=false) as string",
       "RandomBytesStringZRV", 2, S},
      {"StrCompBytesZRV(a as string, b as string) as integer", "StrCompBytesZRV", 2, I},
      {"StrCompCharactersZRV(a as string, b as string) as integer", "StrCompCharactersZRV", 2, I},
      {"CountOccurancesZRV(s as string, find as string) as integer", "CountOccurancesZRV", 2, I},
      {"DetectUnicodeMarkersZRV(s as string) as integer", "DetectUnicodeMarkersZRV", 1, I},
      {"GetUnicodeMarkersZRV(kind as integer) as string", "GetUnicodeMarkersZRV", 1, S},
      {"StringIsHTMLreadyZRV(s as string) as boolean", "StringIsHTMLreadyZRV", 1, B},
      {"StringANDZRV(a as string,b as string) as string", "StringANDZRV", 2, S},
      {"StringORZRV(a as string,b as string) as string", "StringORZRV", 2, S},
      {"StringXORZRV(a as string,b as string) as string", "StringXORZRV", 2, S},
      {"StringXOR2ZRV(a as string,b as string) as string", "StringXOR2ZRV", 2, S},
      {"UnicodeStringZRV(s as string) as string", "UnicodeStringZRV", 1, S},
      {"NativeStringZRV(s as string) as string", "NativeStringZRV", 1, S},
      {"DecodingFromMySQLZRV(s as string) as string", "DecodingFromMySQLZRV", 1, S},
      {"EncodingToHTMLZRV(s as string) as string", "EncodingToHTMLZRV", 1, S},
      {"DecodingFromHTMLZRV(s as string) as string", "DecodingFromHTMLZRV", 1, S},
      {"EncodingToURLZRV(s as string) as string", "EncodingToURLZRV", 1, S},
      {"EncodingToURLZRV(s as string, options as integer) as string", "EncodingToURLZRV", 2, S},
      {"DecodingFromURLZRV(s as string) as string", "DecodingFromURLZRV", 1, S},
      {"DecodingFromURLZRV(s as string, options as integer) as string", "DecodingFromURLZRV", 2, S},
      {"EncodingToQuotedPrintableZRV(s as string) as string", "EncodingToQuotedPrintableZRV", 1, S},
      {"EncodingToQuotedPrintableZRV(s as string, LineLen as integer) as string",
       "EncodingToQuotedPrintableZRV", 2, S},
      {"DecodingFromQuotedPrintableZRV(s as string) as string", "DecodingFromQuotedPrintableZRV",
       1, S},
      {"HexstringZRV(input as string, hexlen as integer, linelen as integer, linestart as string, "
       "lineend as string, spacer as string,filler as string) as string",
       "HexstringZRV", 7, S},
      {"EncodingToISO8859ZRV(s as string) as string", "EncodingToISO8859ZRV", 1, S},
      {"DecodingFromISO8859ZRV(s as string) as string", "DecodingFromISO8859ZRV", 1, S},
      {"EncodingToCP1252ZRV(s as string) as string", "EncodingToCP1252ZRV", 1, S},
      {"DecodingFromCP1252ZRV(s as string) as string", "DecodingFromCP1252ZRV", 1, S},
      {"EncodingToHexZRV(s as string) as string", "EncodingToHexZRV", 1, S},
      {"DecodingFromHexZRV(s as string) as string", "DecodingFromHexZRV", 1, S},
      {"ReplaceNonPrintableCharactersZRV(s as string, replacevalue as integer=46) as string",
       "ReplaceNonPrintableCharactersZRV", 2, S},
      {"IsASCIIStringZRV(s as string) as boolean", "IsASCIIStringZRV", 1, B},
      {"IsASCIIStringZRV(s as string, mode as integer) as boolean", "IsASCIIStringZRV", 2, B},
      {"RemoveHTMLTagsZRV(AsciiTextWithTags as string) as string", "RemoveHTMLTagsZRV", 1, S},
      {"RemoveHTMLTagsWithZRV(AsciiTextWithTags as string, Replacement as string) as string",
       "RemoveHTMLTagsWithZRV", 2, S},
      {"ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string, e as string, f "
       "as string) as string",
       "ConcatBinaryStringsZRV", 6, S},
      {"ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string, e as string) as "
       "string",
       "ConcatBinaryStringsZRV", 5, S},
      {"ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string) as string",
       "ConcatBinaryStringsZRV", 4, S},
      {"ConcatBinaryStringsZRV(a as string, b as string, c as string) as string",
       "ConcatBinaryStringsZRV", 3, S},
      {"ConcatBinaryStringsZRV(a as string, b as string) as string", "ConcatBinaryStringsZRV", 2, S},
      {"SQLReplaceBooleanZRV(SQL as string) as string", "SQLReplaceBooleanZRV", 1, S},
  };
  static_assert(std::size(kRows) == 45);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    const Declaration d = host::ParseDeclaration(row.text);
    EXPECT_EQ(d.name, row.name);
    EXPECT_EQ(d.parameters.size(), row.parameters);
    EXPECT_EQ(d.result, row.result);
  }
  const Declaration random = host::ParseDeclaration(kRows[4].text);
  EXPECT_EQ(random.parameters[1].type, Type::kBoolean);
  EXPECT_EQ(random.parameters[1].default_text, "false");
  const Declaration replace = host::ParseDeclaration(kRows[34].text);
  EXPECT_EQ(replace.parameters[1].default_text, "46");
  const Declaration hexstring = host::ParseDeclaration(kRows[27].text);
  EXPECT_EQ(hexstring.parameters[6].name, "filler");
}

TEST(HostDeclarationsTest, RejectsMalformedDeclarations) {
  struct Case {
    std::string_view text;
    std::string_view want;  // part of the message
  };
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
    try {
      host::ParseDeclaration(c.text);
      ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.want), std::string::npos) << message;
      EXPECT_TRUE(message.starts_with("malformed declaration: ")) << message;
      EXPECT_TRUE(message.ends_with(", in \"" + std::string(c.text) + "\"")) << message;
    }
  }
}

TEST(HostDeclarationsTest, ReadsDefaults) {
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, "46")), 46);
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, " -7 ")), -7);
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, "+7")), 7);
  EXPECT_EQ(std::get<int32_t>(host::ParseDefault(Type::kInteger, "-2147483648")), INT32_MIN);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, "1.5")), 1.5);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, "-2")), -2.0);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, "1e3")), 1000.0);
  EXPECT_EQ(std::get<double>(host::ParseDefault(Type::kDouble, ".5")), 0.5);
  EXPECT_EQ(std::get<bool>(host::ParseDefault(Type::kBoolean, "true")), true);
  EXPECT_EQ(std::get<bool>(host::ParseDefault(Type::kBoolean, "False")), false);
  EXPECT_EQ(Describe(std::get<host::StringRef>(host::ParseDefault(Type::kString, "\"-\""))),
            "UTF8 2D");
  EXPECT_EQ(Describe(std::get<host::StringRef>(host::ParseDefault(Type::kString, "\"\""))),
            "UTF8 ");
  EXPECT_EQ(std::get<host::StringRef>(host::ParseDefault(Type::kString, "\"a\"\"b\"")).bytes(),
            "a\"b");

  struct Bad {
    Type type;
    std::string_view text;
  };
  constexpr Bad kBad[] = {
      {Type::kInteger, "1.5"},  {Type::kInteger, "2147483648"}, {Type::kInteger, ""},
      {Type::kInteger, "0x10"}, {Type::kDouble, "inf"},         {Type::kDouble, "nan"},
      {Type::kDouble, "1e400"}, {Type::kDouble, "1.5x"},        {Type::kBoolean, "1"},
      {Type::kBoolean, "yes"},  {Type::kString, "abc"},         {Type::kString, "\"abc"},
      {Type::kString, "\"a\"b\""},
  };
  for (const Bad& c : kBad) {
    SCOPED_TRACE(std::string(TypeName(c.type)) + " " + std::string(c.text));
    EXPECT_THROW(host::ParseDefault(c.type, c.text), HostError);
  }
}

TEST(HostDeclarationsTest, TypeNamesAndTypesOfValues) {
  EXPECT_EQ(TypeName(Type::kString), "string");
  EXPECT_EQ(TypeName(Type::kInteger), "integer");
  EXPECT_EQ(TypeName(Type::kDouble), "double");
  EXPECT_EQ(TypeName(Type::kBoolean), "boolean");
  EXPECT_EQ(host::TypeOf(host::Value(host::StringRef())), Type::kString);
  EXPECT_EQ(host::TypeOf(host::Value(int32_t{1})), Type::kInteger);
  EXPECT_EQ(host::TypeOf(host::Value(1.0)), Type::kDouble);
  EXPECT_EQ(host::TypeOf(host::Value(true)), Type::kBoolean);
}

}  // namespace
}  // namespace zrv::testing
