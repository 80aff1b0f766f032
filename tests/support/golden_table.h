// The complete function table as host programs see it: each row's place and its
// exact declaration. Tests take every declaration from here; the plug-in's own
// table, the README's function table and `zrv list` are checked against it.
#ifndef ZRV_TESTS_SUPPORT_GOLDEN_TABLE_H_
#define ZRV_TESTS_SUPPORT_GOLDEN_TABLE_H_

#include <array>
#include <string_view>

namespace zrv::testing {

// Holds a compile-time list of numbered function declarations together with the lookups over it.
// The build walks the list and stops if an entry's number disagrees with its position, and
// GoldenDeclaration relies on that: it turns a row number straight into an index instead of
// searching. InProcessRows goes the other way and finds a number from the declaration's text.
// Everything here is constant data, so no set-up or order of calls is needed.
struct GoldenRow {
  // Counted from 1, so the entry at index 0 carries 1. It is stored beside the text so that
  // InProcessRows can take the number from whichever entry matches.
  int row;
  // InProcessRows compares this text byte for byte, so spacing counts: row 12 has no space after
  // its comma, row 6 has one. Without a match it falls back to the definition's place in the
  // plug-in's table. The name alone would not identify a row, since rows 21 and 22 share one. The
  // view refers to a string literal, so copies of it stay valid for the whole run.
  std::string_view declaration;
};

// The array's size is deduced from the entries, so a new row needs no count changed. Append it
// with the next number; inserting one in the middle means renumbering all that follow.
inline constexpr auto kGoldenTable = std::to_array<GoldenRow>({
    {1, "JaroWinklerDistanceZRV(a as string, b as string) as double"},
    {2, "LevenshteinDistanceZRV(a as string, b as string) as double"},
    {3, "ScientificStrZRV(d as double, digits as integer) as string"},
    {4, "StrZRV(d as double) as string"},
    {5, "RandomBytesStringZRV(Length as integer, ASCII as boolean=false) as string"},
    {6, "StrCompBytesZRV(a as string, b as string) as integer"},
    {7, "StrCompCharactersZRV(a as string, b as string) as integer"},
    {8, "CountOccurancesZRV(s as string, find as string) as integer"},
    {9, "DetectUnicodeMarkersZRV(s as string) as integer"},
    {10, "GetUnicodeMarkersZRV(kind as integer) as string"},
    {11, "StringIsHTMLreadyZRV(s as string) as boolean"},
    {12, "StringANDZRV(a as string,b as string) as string"},
    {13, "StringORZRV(a as string,b as string) as string"},
    {14, "StringXORZRV(a as string,b as string) as string"},
    {15, "StringXOR2ZRV(a as string,b as string) as string"},
    {16, "UnicodeStringZRV(s as string) as string"},
    {17, "NativeStringZRV(s as string) as string"},
    {18, "DecodingFromMySQLZRV(s as string) as string"},
    {19, "EncodingToHTMLZRV(s as string) as string"},
    {20, "DecodingFromHTMLZRV(s as string) as string"},
    {21, "EncodingToURLZRV(s as string) as string"},
    {22, "EncodingToURLZRV(s as string, options as integer) as string"},
    {23, "DecodingFromURLZRV(s as string) as string"},
    {24, "DecodingFromURLZRV(s as string, options as integer) as string"},
    {25, "EncodingToQuotedPrintableZRV(s as string) as string"},
    {26, "EncodingToQuotedPrintableZRV(s as string, LineLen as integer) as string"},
    {27, "DecodingFromQuotedPrintableZRV(s as string) as string"},
    {28, "HexstringZRV(input as string, hexlen as integer, linelen as integer, linestart as string, lineend as string, spacer as string,filler as string) as string"},
    {29, "EncodingToISO8859ZRV(s as string) as string"},
    {30, "DecodingFromISO8859ZRV(s as string) as string"},
    {31, "EncodingToCP1252ZRV(s as string) as string"},
    {32, "DecodingFromCP1252ZRV(s as string) as string"},
    {33, "EncodingToHexZRV(s as string) as string"},
    {34, "DecodingFromHexZRV(s as string) as string"},
    {35, "ReplaceNonPrintableCharactersZRV(s as string, replacevalue as integer=46) as string"},
    {36, "IsASCIIStringZRV(s as string) as boolean"},
    {37, "IsASCIIStringZRV(s as string, mode as integer) as boolean"},
    {38, "RemoveHTMLTagsZRV(AsciiTextWithTags as string) as string"},
    {39, "RemoveHTMLTagsWithZRV(AsciiTextWithTags as string, Replacement as string) as string"},
    {40, "ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string, e as string, f as string) as string"},
    {41, "ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string, e as string) as string"},
    {42, "ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string) as string"},
    {43, "ConcatBinaryStringsZRV(a as string, b as string, c as string) as string"},
    {44, "ConcatBinaryStringsZRV(a as string, b as string) as string"},
    {45, "SQLReplaceBooleanZRV(SQL as string) as string"},
    {46, "DecodingFromHTML5ZRV(s as string) as string"},
    {47, "EncodingToHTML5ZRV(s as string, options as integer) as string"},
    {48, "StripHTMLTagsZRV(s as string, allowedTags as string) as string"},
    {49, "EncodingToURLComponentZRV(s as string, form as integer) as string"},
    {50, "DecodingFromURLStrictZRV(s as string, plusIsSpace as boolean) as string"},
    {51, "URLMalformedOffsetZRV(s as string) as integer"},
    {52, "DecodingFromWindows1252ZRV(s as string) as string"},
    {53, "EncodingToWindows1252ZRV(s as string, unmappable as integer) as string"},
    {54, "EncodingToQuotedPrintableRFCZRV(s as string, lineLength as integer, options as integer) as string"},
    {55, "DecodingFromQuotedPrintableRFCZRV(s as string) as string"},
    {56, "QuotedPrintableProblemsZRV(s as string, lineLength as integer) as string"},
    {57, "SecureRandomBytesZRV(length as integer, alphabet as string) as string"},
    {58, "JaroWinklerSimilarityZRV(a as string, b as string, prefixWeight as double) as double"},
    {59, "EditDistanceZRV(a as string, b as string, transpositions as boolean) as integer"},
    {60, "NormalizedEditDistanceZRV(a as string, b as string, transpositions as boolean) as double"},
});

// Row n is the table's n-th entry: numbered from 1, in order, without gaps.
constexpr bool GoldenRowsNumberedInOrder() {
  for (size_t i = 0; i < kGoldenTable.size(); ++i) {
    // A gap, a duplicate and a swap all fail here. If row 22 were removed, index 21 would hold 23
    // where 22 is expected.
    if (kGoldenTable[i].row != static_cast<int>(i) + 1) return false;
  }
  return true;
}
// Without this check a misnumbered table would still compile, and GoldenDeclaration would return a
// neighbouring row's text.
static_assert(GoldenRowsNumberedInOrder());

// Whether the table holds row `row`.
constexpr bool HasGoldenRow(int row) { return row >= 1 && static_cast<size_t>(row) <= kGoldenTable.size(); }

// The declaration of row `row`, which the table must hold.
constexpr std::string_view GoldenDeclaration(int row) {
  // The range test comes first because row 0 would otherwise become -1 and convert to a huge
  // index. Row 60 reads index 59, while 0 and 61 give an empty view, which equals no declaration
  // in the table.
  return HasGoldenRow(row) ? kGoldenTable[static_cast<size_t>(row - 1)].declaration : std::string_view{};
}

}  // namespace zrv::testing

#endif  // ZRV_TESTS_SUPPORT_GOLDEN_TABLE_H_
