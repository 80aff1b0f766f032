// The one place that knows every family: each row names the function that serves a
// declaration. The row number is the function's place in the complete table; rows
// are listed, and registered, in that order.
#include "entry/function_table.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/bitwise.h"
#include "bytes/byte_utilities.h"
#include "bytes/secure_random.h"
#include "numeric/number_format.h"
#include "numeric/similarity.h"
#include "numeric/similarity_measures.h"
#include "textformat/byte_order_marks.h"
#include "textformat/html_entities.h"
#include "textformat/html5_entities.h"
#include "textformat/html_tags.h"
#include "textformat/plain_conversions.h"
#include "textformat/single_byte.h"
#include "textformat/sql_text.h"
#include "textformat/strip_tags.h"
#include "textformat/windows1252.h"
#include "transfer/hex.h"
#include "transfer/quoted_printable.h"
#include "transfer/quoted_printable_rfc.h"
#include "transfer/url.h"
#include "transfer/url_component.h"

namespace {

using EntryAddress = void (*)();

// The address of a plug-in function in the type-erased form the host's record takes.
// A constant table cannot hold the converted address itself, so it holds this
// function's instantiation for the row and the record is filled in at load.
template <auto Function>
EntryAddress AddressOf() {
  // The cast drops the signature, so the compiler cannot check a function against the declaration
  // text in its row; a changed parameter or return type has to be matched there by hand. The
  // pointer may be called only after conversion back to its real type. `Function` must also name a
  // single function, since a set of overloads cannot be deduced for an `auto` parameter; the two
  // EncodingToURLZRV declarations are therefore served by the separate names EncodingToURL1 and
  // EncodingToURL2.
  return reinterpret_cast<EntryAddress>(Function);
}

// One row as the compiler can hold it in a constant: MakeDefinitions turns it into the record the
// host takes, carrying over the address and the declaration but not the number.
struct TableRow {
  // Read only by the compile-time check below. The host never receives it, so what fixes the order
  // of registration is the row's position in the array.
  int number;
  // Points at the row's AddressOf instantiation, not at the plug-in function itself: calling it
  // runs no string or number code, it just returns the address to register.
  EntryAddress (*entry)();
  // A string literal, which lives as long as the library is loaded, so the record can keep this
  // pointer without a copy. Declarations may share a name when their parameters differ, as rows 40
  // to 44 do for six down to two strings.
  const char* declaration;
};

// Each declaration is the exact text host programs see; its spacing is part of it.
constexpr TableRow kTable[] = {
    {1, AddressOf<jaroWinklerDistanceZRV>, "JaroWinklerDistanceZRV(a as string, b as string) as double"},
    {2, AddressOf<levenshteinDistanceZRV>, "LevenshteinDistanceZRV(a as string, b as string) as double"},
    {3, AddressOf<ScientificStrZRV>, "ScientificStrZRV(d as double, digits as integer) as string"},
    {4, AddressOf<StrZRV>, "StrZRV(d as double) as string"},
    {5, AddressOf<RandomBytesStringZRV>, "RandomBytesStringZRV(Length as integer, ASCII as boolean=false) as string"},
    {6, AddressOf<StrCompBytesZRV>, "StrCompBytesZRV(a as string, b as string) as integer"},
    {7, AddressOf<StrCompCharsZRV>, "StrCompCharactersZRV(a as string, b as string) as integer"},
    {8, AddressOf<CountOccurancesZRV>, "CountOccurancesZRV(s as string, find as string) as integer"},
    {9, AddressOf<DetectUnicodeMarkers>, "DetectUnicodeMarkersZRV(s as string) as integer"},
    {10, AddressOf<GetUnicodeMarkers>, "GetUnicodeMarkersZRV(kind as integer) as string"},
    {11, AddressOf<StringIsHTMLready>, "StringIsHTMLreadyZRV(s as string) as boolean"},
    {12, AddressOf<StringAND>, "StringANDZRV(a as string,b as string) as string"},
    {13, AddressOf<StringOR>, "StringORZRV(a as string,b as string) as string"},
    {14, AddressOf<StringXOR>, "StringXORZRV(a as string,b as string) as string"},
    {15, AddressOf<StringXOR2>, "StringXOR2ZRV(a as string,b as string) as string"},
    {16, AddressOf<RBUnicodeString>, "UnicodeStringZRV(s as string) as string"},
    {17, AddressOf<RBNativeString>, "NativeStringZRV(s as string) as string"},
    {18, AddressOf<DecodingFromMySQL>, "DecodingFromMySQLZRV(s as string) as string"},
    {19, AddressOf<EncodingToHTML>, "EncodingToHTMLZRV(s as string) as string"},
    {20, AddressOf<DecodingToHTML>, "DecodingFromHTMLZRV(s as string) as string"},
    {21, AddressOf<EncodingToURL1>, "EncodingToURLZRV(s as string) as string"},
    {22, AddressOf<EncodingToURL2>, "EncodingToURLZRV(s as string, options as integer) as string"},
    {23, AddressOf<DecodingToURL1>, "DecodingFromURLZRV(s as string) as string"},
    {24, AddressOf<DecodingToURL2>, "DecodingFromURLZRV(s as string, options as integer) as string"},
    {25, AddressOf<EncodingToQuotedPrintable1>, "EncodingToQuotedPrintableZRV(s as string) as string"},
    {26, AddressOf<EncodingToQuotedPrintable2>, "EncodingToQuotedPrintableZRV(s as string, LineLen as integer) as string"},
    {27, AddressOf<DecodingToQuotedPrintable>, "DecodingFromQuotedPrintableZRV(s as string) as string"},
    {28, AddressOf<Hexstring>, "HexstringZRV(input as string, hexlen as integer, linelen as integer, linestart as string, lineend as string, spacer as string,filler as string) as string"},
    {29, AddressOf<EncodingToISO8859>, "EncodingToISO8859ZRV(s as string) as string"},
    {30, AddressOf<DecodingToISO8859>, "DecodingFromISO8859ZRV(s as string) as string"},
    {31, AddressOf<EncodingToCP1252>, "EncodingToCP1252ZRV(s as string) as string"},
    {32, AddressOf<DecodingToCP1252>, "DecodingFromCP1252ZRV(s as string) as string"},
    {33, AddressOf<EncodingToHex>, "EncodingToHexZRV(s as string) as string"},
    {34, AddressOf<DecodingToHex>, "DecodingFromHexZRV(s as string) as string"},
    {35, AddressOf<ReplaceNonPrintableCharactersZRV>, "ReplaceNonPrintableCharactersZRV(s as string, replacevalue as integer=46) as string"},
    {36, AddressOf<IsASCIIString1>, "IsASCIIStringZRV(s as string) as boolean"},
    {37, AddressOf<IsASCIIString2>, "IsASCIIStringZRV(s as string, mode as integer) as boolean"},
    {38, AddressOf<RemoveHTMLTags>, "RemoveHTMLTagsZRV(AsciiTextWithTags as string) as string"},
    {39, AddressOf<RemoveHTMLTagsWith>, "RemoveHTMLTagsWithZRV(AsciiTextWithTags as string, Replacement as string) as string"},
    {40, AddressOf<ConcatBinaryStringsZRV6>, "ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string, e as string, f as string) as string"},
    {41, AddressOf<ConcatBinaryStringsZRV5>, "ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string, e as string) as string"},
    {42, AddressOf<ConcatBinaryStringsZRV4>, "ConcatBinaryStringsZRV(a as string, b as string, c as string, d as string) as string"},
    {43, AddressOf<ConcatBinaryStringsZRV3>, "ConcatBinaryStringsZRV(a as string, b as string, c as string) as string"},
    {44, AddressOf<ConcatBinaryStringsZRV2>, "ConcatBinaryStringsZRV(a as string, b as string) as string"},
    {45, AddressOf<SQLReplaceBooleanZRV>, "SQLReplaceBooleanZRV(SQL as string) as string"},
    {46, AddressOf<DecodingToHTML5>, "DecodingFromHTML5ZRV(s as string) as string"},
    {47, AddressOf<EncodingToHTML5>, "EncodingToHTML5ZRV(s as string, options as integer) as string"},
    {48, AddressOf<StripHTMLTags>, "StripHTMLTagsZRV(s as string, allowedTags as string) as string"},
    {49, AddressOf<EncodingToURLComponent>, "EncodingToURLComponentZRV(s as string, form as integer) as string"},
    {50, AddressOf<DecodingToURLStrict>, "DecodingFromURLStrictZRV(s as string, plusIsSpace as boolean) as string"},
    {51, AddressOf<URLMalformedOffset>, "URLMalformedOffsetZRV(s as string) as integer"},
    {52, AddressOf<DecodingToWindows1252>, "DecodingFromWindows1252ZRV(s as string) as string"},
    {53, AddressOf<EncodingToWindows1252>, "EncodingToWindows1252ZRV(s as string, unmappable as integer) as string"},
    {54, AddressOf<EncodingToQuotedPrintableRFCZRV>, "EncodingToQuotedPrintableRFCZRV(s as string, lineLength as integer, options as integer) as string"},
    {55, AddressOf<DecodingFromQuotedPrintableRFCZRV>, "DecodingFromQuotedPrintableRFCZRV(s as string) as string"},
    {56, AddressOf<QuotedPrintableProblemsZRV>, "QuotedPrintableProblemsZRV(s as string, lineLength as integer) as string"},
    {57, AddressOf<SecureRandomBytesZRV>, "SecureRandomBytesZRV(length as integer, alphabet as string) as string"},
    {58, AddressOf<JaroWinklerSimilarityZRV>, "JaroWinklerSimilarityZRV(a as string, b as string, prefixWeight as double) as double"},
    {59, AddressOf<EditDistanceZRV>, "EditDistanceZRV(a as string, b as string, transpositions as boolean) as integer"},
    {60, AddressOf<NormalizedEditDistanceZRV>, "NormalizedEditDistanceZRV(a as string, b as string, transpositions as boolean) as double"},
};

// Taken from the table itself, so an added row resizes the records and the span along with it,
// with no count to keep up by hand.
constexpr size_t kRowCount = std::size(kTable);

// Rows added after the first 45 come in groups, each numbered where its group
// stands in the complete table; a build may hold some groups without the ones
// before them, so numbers may skip, but never repeat or go back.
constexpr bool RowsNumberedInOrder() {
  // Comparing each number with its position is enough to rule out gaps, repeats and swapped rows
  // in one pass.
  for (size_t i = 0; i < kRowCount; ++i) {
    // Index 0 must carry 1 and index 44 must carry 45. If row 45 were taken out, index 44 would
    // hold 46, the comparison with 45 would fail and the result would be false.
    if (kTable[i].number != static_cast<int>(i) + 1) return false;
  }
  return true;
}
// Evaluated while compiling, so a misnumbered table never becomes a library. Inserting or removing
// a row in the middle means renumbering all rows after it; appending one needs just the next
// number.
static_assert(RowsNumberedInOrder(), "rows must be listed in table order, numbered from 1 without gaps");

// Every row is a global function the host may call from any program.
constexpr uint32_t kGlobalFunctionFlags = 4;

// Builds the host's records from the constant table, one for one and in the same order. It cannot
// be constexpr, because the casts behind `entry` are not allowed in a constant expression.
std::array<REALmethodDefinition, kRowCount> MakeDefinitions() {
  std::array<REALmethodDefinition, kRowCount> rows{};
  for (size_t i = 0; i < kRowCount; ++i) {
    // The values are matched to the record's fields by position, so their order here has to follow
    // REALmethodDefinition. `entry()` is called at this point, and its result, the plug-in
    // function's address, is what gets stored; the second field stays null for every row.
    rows[i] = {kTable[i].entry(), nullptr, kTable[i].declaration, kGlobalFunctionFlags};
  }
  return rows;
}

// Static storage of fixed size, so the row addresses the host keeps stay valid while the library
// is loaded; a local array or a growing container would leave them dangling. The records are
// filled during the library's static initialisation, and a static initialiser in another source
// file may still find them zeroed.
std::array<REALmethodDefinition, kRowCount> definitions = MakeDefinitions();

}  // namespace

// Refers to `definitions` without copying it, so whoever walks the span hands out the addresses of
// the lasting records. It stands outside the unnamed namespace because other files reach the table
// through this name, while the array behind it stays private to this one.
std::span<REALmethodDefinition> globalMethods{definitions};
