// Every row of the function table called on short strings, in calls per second:
// the everyday case of a host program, where the cost of crossing the boundary
// (arguments, string data, the result string) weighs as much as the work itself.
//
// BM_ShortCall_<Name>/<size> calls one row on inputs of `size` bytes (8 to 256) of
// the kind that row takes: prose for the text functions, markup for the HTML ones,
// the encoders' own output for the decoders, random bytes and a 16-byte key for the
// bitwise ones. Each case walks 64 different inputs round and round, so that no
// single input's branches are learned by heart. Rows whose argument is a number
// take values whose text is about `size` characters where the function makes one
// that long (StrZRV, ScientificStrZRV, RandomBytesStringZRV); GetUnicodeMarkersZRV
// takes no string and is the same call at every size.
//
// The inputs are made here, or read from ZRV_BENCH_INPUTS (short-KIND-SIZE.bin) when
// that is set; `--write-inputs DIR` writes them there and exits, so that bench/compare
// times its peers on exactly these bytes. A file holds records, each a 4-byte
// little-endian length and that many bytes; a pair's two strings are two records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bench_support.h"

namespace zrv::bench {
namespace {

constexpr uint32_t kSeed = 0x5407c411;
constexpr size_t kRecords = 64;
constexpr size_t kSizes[] = {8, 16, 32, 64, 128, 256};

using Records = std::vector<std::string>;
using Args = std::vector<host::Value>;

// Backs `text` up to a whole UTF-8 character and pads it with spaces to `size`.
std::string FitUtf8(std::string text, size_t size) {
  if (text.size() > size) {
    size_t cut = size;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  text.resize(size, ' ');
  return text;
}

// 64 slices of `size` bytes of `source`, each starting at a word.
Records Slices(const std::string& source, size_t size, uint32_t salt) {
  std::mt19937 rng(kSeed + salt + static_cast<uint32_t>(size));
  std::uniform_int_distribution<size_t> at(0, source.size() - 2 * size - 8);
  Records out;
  while (out.size() < kRecords) {
    size_t from = at(rng);
    while (from > 0 && source[from - 1] != ' ') --from;
    out.push_back(FitUtf8(source.substr(from, 2 * size), size));
  }
  return out;
}

const std::string& Prose() {
  static const std::string text = AsciiText(size_t{1} << 17);
  return text;
}

// Prose of Western European languages: some words carry an accented letter, a
// euro sign or typographic quotes, as UTF-8.
const std::string& LatinProse() {
  static const std::string text = [] {
    static constexpr std::string_view kAccents[] = {"é", "è", "ü", "ö", "ä", "ñ", "ç", "à", "ß", "ø", "å", "É"};
    std::mt19937 rng(kSeed + 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string out;
    const std::string& prose = Prose();
    for (size_t i = 0; i < prose.size(); ++i) {
      const char c = prose[i];
      if (c >= 'a' && c <= 'z' && percent(rng) < 4) {
        out += kAccents[static_cast<size_t>(percent(rng)) % std::size(kAccents)];
      } else if (c == ' ' && percent(rng) < 2) {
        out += percent(rng) < 50 ? " 5 € " : " “quoted” ";
      } else {
        out += c;
      }
    }
    return out;
  }();
  return text;
}

// Prose in HTML markup: tags around some words, links, entities' characters.
const std::string& Markup() {
  static const std::string text = [] {
    std::mt19937 rng(kSeed + 2);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string out = "<p>";
    const std::string& prose = Prose();
    size_t from = 0;
    while (from < prose.size()) {
      size_t end = prose.find(' ', from);
      if (end == std::string::npos) end = prose.size();
      const std::string word = prose.substr(from, end - from);
      const int p = percent(rng);
      if (p < 6) {
        out += "<b>" + word + "</b>";
      } else if (p < 9) {
        out += "<a href=\"https://example.org/p?id=" + std::to_string(p) + "&amp;s=1\">" + word + "</a>";
      } else if (p < 12) {
        out += "\"" + word + "\"";
      } else if (p < 14) {
        out += word + " &";
      } else if (p < 15) {
        out += "'" + word + "'";
      } else if (p < 16) {
        out += "</p>\n<p>" + word;
      } else {
        out += word;
      }
      out += ' ';
      from = end + 1;
    }
    return out;
  }();
  return text;
}

// Text as MySQL escapes it: quotes, backslashes and line breaks behind a backslash.
const std::string& MySqlEscaped() {
  static const std::string text = [] {
    std::mt19937 rng(kSeed + 3);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string out;
    for (const char c : Prose()) {
      if (c == ' ' && percent(rng) < 5) {
        static constexpr std::string_view kEscapes[] = {"\\'", "\\\"", "\\n", "\\\\", "\\t"};
        out += ' ';
        out += kEscapes[static_cast<size_t>(percent(rng)) % std::size(kEscapes)];
      } else {
        out += c == '\n' ? ' ' : c;
      }
    }
    return out;
  }();
  return text;
}

// SQL statements with boolean literals in any case.
const std::string& Sql() {
  static const std::string text = [] {
    static constexpr std::string_view kLiterals[] = {"TRUE", "false", "True", "FALSE", "true"};
    static constexpr std::string_view kColumns[] = {"active", "name", "is_admin", "visible", "email"};
    std::mt19937 rng(kSeed + 4);
    std::uniform_int_distribution<size_t> pick(0, 4);
    std::string out;
    while (out.size() < (size_t{1} << 16)) {
      out += "UPDATE users SET " + std::string(kColumns[pick(rng)]) + " = " + std::string(kLiterals[pick(rng)]) +
             ", " + std::string(kColumns[pick(rng)]) + " = 'x' WHERE id = " + std::to_string(pick(rng) * 17) +
             " AND " + std::string(kColumns[pick(rng)]) + " = " + std::string(kLiterals[pick(rng)]) + "; ";
    }
    return out;
  }();
  return text;
}

Records RandomRecords(size_t size, uint32_t salt) {
  const std::string bytes = RandomBytes(size * kRecords + salt);
  Records out;
  for (size_t i = 0; i < kRecords; ++i) out.push_back(bytes.substr(salt + i * size, size));
  return out;
}

// Names of `size` letters from syllables, each followed by a copy with one letter
// changed or two neighbours swapped: two records a pair.
Records NamePairs(size_t size) {
  static constexpr std::string_view kSyllables[] = {
      "an", "ber", "chri", "da", "el", "fer", "gus", "ha", "in", "jo", "ka", "len", "mar",
      "ni", "ol", "pe", "qui", "ro", "sa", "tin", "u", "vi", "wal", "xa", "yu", "zel"};
  std::mt19937 rng(kSeed + 5 + static_cast<uint32_t>(size));
  std::uniform_int_distribution<size_t> syllable(0, std::size(kSyllables) - 1);
  std::uniform_int_distribution<size_t> at(0, size - 2);
  std::uniform_int_distribution<int> letter('a', 'z');
  Records out;
  for (size_t i = 0; i < kRecords; ++i) {
    std::string name;
    while (name.size() < size) name += kSyllables[syllable(rng)];
    name.resize(size);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    std::string typo = name;
    const size_t where = at(rng);
    if (i % 2 == 0) {
      std::swap(typo[where], typo[where + 1]);
    } else {
      typo[where + 1] = static_cast<char>(letter(rng));
    }
    out.push_back(std::move(name));
    out.push_back(std::move(typo));
  }
  return out;
}

// Prose slices, each followed by a copy with one byte changed: two records a pair.
Records TextPairs(size_t size) {
  std::mt19937 rng(kSeed + 6 + static_cast<uint32_t>(size));
  std::uniform_int_distribution<size_t> at(0, size - 1);
  Records out;
  for (std::string& text : Slices(Prose(), size, 6)) {
    std::string copy = text;
    copy[at(rng)] ^= 1;
    out.push_back(std::move(text));
    out.push_back(std::move(copy));
  }
  return out;
}

// Doubles as programs print them, eight bytes each: integers of about `size` digits,
// or for the scientific form any magnitude.
Records Doubles(size_t size, bool integers) {
  std::mt19937_64 rng(kSeed + 7 + size);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  Records out;
  for (size_t i = 0; i < kRecords; ++i) {
    double d = integers ? std::floor(mantissa(rng) * std::pow(10.0, static_cast<double>(size) - 3))
                        : mantissa(rng) * std::pow(10.0, exponent(rng));
    if (i % 3 == 0) d = -d;
    std::string bytes(sizeof d, '\0');
    std::memcpy(bytes.data(), &d, sizeof d);
    out.push_back(std::move(bytes));
  }
  return out;
}

// The result of `name` on `source`'s longest prefix (of whole characters) whose
// result is at most `size` bytes, padded to `size` with `pad` when `pad` is set.
std::string EncodedToFit(std::string_view name, const std::string& source, uint32_t encoding, size_t size,
                         bool pad) {
  size_t take = std::min(source.size(), size);
  while (take > 0) {
    while (take > 0 && (static_cast<unsigned char>(source[take]) & 0xC0) == 0x80) --take;
    const host::StringRef in = host::MakeString(std::string_view(source).substr(0, take), encoding);
    const host::CallResult result = SharedPlugin().Call(name, {in});
    const auto* s = std::get_if<host::StringRef>(&result.value);
    if (s != nullptr && s->bytes().size() <= size) {
      std::string out(s->bytes());
      if (pad) out.resize(size, ' ');
      return out;
    }
    --take;
  }
  return std::string();
}

Records Encoded(std::string_view name, const Records& sources, uint32_t encoding, size_t size, bool pad) {
  Records out;
  for (const std::string& source : sources) out.push_back(EncodedToFit(name, source, encoding, size, pad));
  return out;
}

// UTF-16 of Western text, `size` bytes, through the host's own conversion.
Records Utf16(size_t size) {
  Records out;
  for (const std::string& text : Slices(LatinProse(), size, 8)) {
    const host::StringRef converted = host::Convert(host::MakeString(text, EncodingUTF8), EncodingUTF16);
    std::string bytes(converted.bytes().substr(0, size & ~size_t{1}));
    out.push_back(std::move(bytes));
  }
  return out;
}

Records MakeRecords(std::string_view kind, size_t size) {
  if (kind == "text") return Slices(Prose(), size, 0);
  if (kind == "latin") return Slices(LatinProse(), size, 1);
  if (kind == "markup") return Slices(Markup(), size, 2);
  if (kind == "mysql") return Slices(MySqlEscaped(), size, 3);
  if (kind == "sql") return Slices(Sql(), size, 4);
  if (kind == "bytes") return RandomRecords(size, 0);
  if (kind == "key") return RandomRecords(16, 1);
  if (kind == "names") return NamePairs(size);
  if (kind == "textpairs") return TextPairs(size);
  if (kind == "integers") return Doubles(size, true);
  if (kind == "doubles") return Doubles(size, false);
  if (kind == "utf16") return Utf16(size);
  if (kind == "hex") return Encoded("EncodingToHexZRV", RandomRecords(size / 2, 2), EncodingNone, size, false);
  if (kind == "url") return Encoded("EncodingToURLZRV", Slices(LatinProse(), size, 9), EncodingUTF8, size, false);
  if (kind == "qp") {
    return Encoded("EncodingToQuotedPrintableZRV", Slices(LatinProse(), size, 10), EncodingUTF8, size, false);
  }
  if (kind == "html") return Encoded("EncodingToHTMLZRV", Slices(Markup(), size, 11), EncodingUTF8, size, false);
  if (kind == "latin1") {
    return Encoded("EncodingToISO8859ZRV", Slices(LatinProse(), size, 12), EncodingUTF8, size, true);
  }
  if (kind == "cp1252") {
    return Encoded("EncodingToCP1252ZRV", Slices(LatinProse(), size, 13), EncodingUTF8, size, true);
  }
  std::fprintf(stderr, "no input kind %.*s\n", static_cast<int>(kind.size()), kind.data());
  std::abort();
}

std::string FileName(std::string_view kind, size_t size) {
  return "short-" + std::string(kind) + "-" + std::to_string(size) + ".bin";
}

std::string Serialize(const Records& records) {
  std::string out;
  for (const std::string& record : records) {
    const auto length = static_cast<uint32_t>(record.size());
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((length >> shift) & 0xFF);
    out += record;
  }
  return out;
}

Records Deserialize(const std::string& bytes, std::string_view name) {
  Records out;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    uint32_t length = 0;
    for (size_t k = 0; k < 4; ++k) {
      length |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    }
    at += 4;
    if (length > bytes.size() - at) break;
    out.push_back(bytes.substr(at, length));
    at += length;
  }
  if (at != bytes.size() || out.empty()) {
    std::fprintf(stderr, "%.*s: not a file of records\n", static_cast<int>(name.size()), name.data());
    std::exit(1);
  }
  return out;
}

// The records of `kind` at `size`: supplied, or made once.
const Records& Inputs(std::string_view kind, size_t size) {
  static std::map<std::pair<std::string, size_t>, Records> made;
  const auto key = std::make_pair(std::string(kind), size);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  const std::string name = FileName(kind, size);
  Records records;
  if (std::optional<std::string> supplied = SuppliedInput(name)) {
    records = Deserialize(*supplied, name);
  } else {
    records = MakeRecords(kind, size);
  }
  return made.emplace(key, std::move(records)).first->second;
}

double DoubleOf(const std::string& record) {
  double d = 0;
  std::memcpy(&d, record.data(), std::min(record.size(), sizeof d));
  return d;
}

// How one row's calls are made from the records of its kind: `per_call` records a
// call, turned into its arguments by `make`.
struct Row {
  const char* name;       // the benchmark's name after BM_ShortCall_
  const char* function;   // the function called
  const char* kind;       // the input records
  size_t per_call;
  std::function<Args(const std::vector<const std::string*>& records, size_t size)> make;
};

host::StringRef Utf8(const std::string& s) { return host::MakeString(s, EncodingUTF8); }

// One string of text, or of raw bytes, as the only argument, maybe with fixed extras.
Row Text(const char* name, const char* function, const char* kind, Args extra = {}) {
  return Row{name, function, kind, 1, [extra](const std::vector<const std::string*>& r, size_t) {
               Args args{Utf8(*r[0])};
               args.insert(args.end(), extra.begin(), extra.end());
               return args;
             }};
}
Row Raw(const char* name, const char* function, const char* kind, Args extra = {}) {
  return Row{name, function, kind, 1, [extra](const std::vector<const std::string*>& r, size_t) {
               Args args{RawString(*r[0])};
               args.insert(args.end(), extra.begin(), extra.end());
               return args;
             }};
}
Row Pair(const char* name, const char* function, const char* kind) {
  return Row{name, function, kind, 2, [](const std::vector<const std::string*>& r, size_t) {
               return Args{Utf8(*r[0]), Utf8(*r[1])};
             }};
}
Row Keyed(const char* name, const char* function) {
  return Row{name, function, "bytes", 1, [](const std::vector<const std::string*>& r, size_t) {
               return Args{RawString(*r[0]), RawString(Inputs("key", 16)[0])};
             }};
}
// `pieces` pieces of one text slice, cut as evenly as the size allows.
Row Concat(const char* name, size_t pieces) {
  return Row{name, "ConcatBinaryStringsZRV", "text", 1, [pieces](const std::vector<const std::string*>& r, size_t) {
               const std::string& s = *r[0];
               Args args;
               for (size_t i = 0; i < pieces; ++i) {
                 args.push_back(Utf8(s.substr(s.size() * i / pieces, s.size() * (i + 1) / pieces - s.size() * i / pieces)));
               }
               return args;
             }};
}

host::Value Int(int32_t v) { return host::Value(std::in_place_type<int32_t>, v); }

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      Pair("JaroWinklerDistanceZRV", "JaroWinklerDistanceZRV", "names"),
      Pair("LevenshteinDistanceZRV", "LevenshteinDistanceZRV", "names"),
      Row{"ScientificStrZRV", "ScientificStrZRV", "doubles", 1,
          [](const std::vector<const std::string*>& r, size_t size) {
            // "d.DDDe+XX": the digits after the point that make `size` characters.
            return Args{DoubleOf(*r[0]), Int(static_cast<int32_t>(size > 8 ? size - 7 : 1))};
          }},
      Row{"StrZRV", "StrZRV", "integers", 1,
          [](const std::vector<const std::string*>& r, size_t) { return Args{DoubleOf(*r[0])}; }},
      Row{"RandomBytesStringZRV", "RandomBytesStringZRV", "key", 1,
          [](const std::vector<const std::string*>&, size_t size) {
            return Args{Int(static_cast<int32_t>(size)), false};
          }},
      Pair("StrCompBytesZRV", "StrCompBytesZRV", "textpairs"),
      Pair("StrCompCharactersZRV", "StrCompCharactersZRV", "textpairs"),
      Row{"CountOccurancesZRV", "CountOccurancesZRV", "text", 1,
          [](const std::vector<const std::string*>& r, size_t) { return Args{Utf8(*r[0]), Utf8("in")}; }},
      Text("DetectUnicodeMarkersZRV", "DetectUnicodeMarkersZRV", "text"),
      Row{"GetUnicodeMarkersZRV", "GetUnicodeMarkersZRV", "key", 1,
          [](const std::vector<const std::string*>& r, size_t) {
            return Args{Int(1 + static_cast<unsigned char>((*r[0])[0]) % 7)};
          }},
      Text("StringIsHTMLreadyZRV", "StringIsHTMLreadyZRV", "markup"),
      Keyed("StringANDZRV", "StringANDZRV"),
      Keyed("StringORZRV", "StringORZRV"),
      Keyed("StringXORZRV", "StringXORZRV"),
      Keyed("StringXOR2ZRV", "StringXOR2ZRV"),
      Text("UnicodeStringZRV", "UnicodeStringZRV", "latin"),
      Row{"NativeStringZRV", "NativeStringZRV", "utf16", 1,
          [](const std::vector<const std::string*>& r, size_t) {
            return Args{host::MakeString(*r[0], EncodingUTF16)};
          }},
      Text("DecodingFromMySQLZRV", "DecodingFromMySQLZRV", "mysql"),
      Text("EncodingToHTMLZRV", "EncodingToHTMLZRV", "markup"),
      Text("DecodingFromHTMLZRV", "DecodingFromHTMLZRV", "html"),
      Text("EncodingToURLZRV", "EncodingToURLZRV", "latin"),
      Text("EncodingToURLZRV_Options", "EncodingToURLZRV", "latin", {Int(1)}),
      Text("DecodingFromURLZRV", "DecodingFromURLZRV", "url"),
      Text("DecodingFromURLZRV_Options", "DecodingFromURLZRV", "url", {Int(1)}),
      Text("EncodingToQuotedPrintableZRV", "EncodingToQuotedPrintableZRV", "latin"),
      Text("EncodingToQuotedPrintableZRV_LineLen", "EncodingToQuotedPrintableZRV", "latin", {Int(76)}),
      Text("DecodingFromQuotedPrintableZRV", "DecodingFromQuotedPrintableZRV", "qp"),
      Row{"HexstringZRV", "HexstringZRV", "bytes", 1,
          [](const std::vector<const std::string*>& r, size_t) {
            return Args{RawString(*r[0]), Int(2), Int(16), Utf8(""), Utf8("\n"), Utf8(" "), Utf8("")};
          }},
      Text("EncodingToISO8859ZRV", "EncodingToISO8859ZRV", "latin"),
      Raw("DecodingFromISO8859ZRV", "DecodingFromISO8859ZRV", "latin1"),
      Text("EncodingToCP1252ZRV", "EncodingToCP1252ZRV", "latin"),
      Raw("DecodingFromCP1252ZRV", "DecodingFromCP1252ZRV", "cp1252"),
      Raw("EncodingToHexZRV", "EncodingToHexZRV", "bytes"),
      Text("DecodingFromHexZRV", "DecodingFromHexZRV", "hex"),
      Raw("ReplaceNonPrintableCharactersZRV", "ReplaceNonPrintableCharactersZRV", "bytes"),
      Text("IsASCIIStringZRV", "IsASCIIStringZRV", "text"),
      Text("IsASCIIStringZRV_Mode", "IsASCIIStringZRV", "latin", {Int(2)}),
      Text("RemoveHTMLTagsZRV", "RemoveHTMLTagsZRV", "markup"),
      Text("RemoveHTMLTagsWithZRV", "RemoveHTMLTagsWithZRV", "markup", {Utf8(" ")}),
      Concat("ConcatBinaryStringsZRV_Six", 6),
      Concat("ConcatBinaryStringsZRV_Five", 5),
      Concat("ConcatBinaryStringsZRV_Four", 4),
      Concat("ConcatBinaryStringsZRV_Three", 3),
      Concat("ConcatBinaryStringsZRV_Two", 2),
      Text("SQLReplaceBooleanZRV", "SQLReplaceBooleanZRV", "sql"),
      Text("DecodingFromHTML5ZRV", "DecodingFromHTML5ZRV", "html"),
      Text("EncodingToHTML5ZRV", "EncodingToHTML5ZRV", "markup", {Int(0)}),
      Text("StripHTMLTagsZRV", "StripHTMLTagsZRV", "markup", {host::StringRef()}),
      Text("EncodingToURLComponentZRV", "EncodingToURLComponentZRV", "latin", {Int(0)}),
      Text("EncodingToURLComponentZRV_Form", "EncodingToURLComponentZRV", "latin", {Int(2)}),
      Text("DecodingFromURLStrictZRV", "DecodingFromURLStrictZRV", "url", {false}),
      Text("URLMalformedOffsetZRV", "URLMalformedOffsetZRV", "url"),
      Raw("DecodingFromWindows1252ZRV", "DecodingFromWindows1252ZRV", "cp1252"),
      Text("EncodingToWindows1252ZRV", "EncodingToWindows1252ZRV", "latin", {Int(0)}),
  };
  return rows;
}

// Calls `row` once per iteration, walking its inputs of `size` bytes round and round.
void RunRow(benchmark::State& state, const Row& row) {
  const auto size = static_cast<size_t>(state.range(0));
  // The key is one size whatever the data's.
  const Records& records = Inputs(row.kind, std::string_view(row.kind) == "key" ? 16 : size);
  std::vector<Args> calls;
  for (size_t i = 0; i + row.per_call <= records.size(); i += row.per_call) {
    std::vector<const std::string*> these;
    for (size_t k = 0; k < row.per_call; ++k) these.push_back(&records[i + k]);
    calls.push_back(row.make(these, size));
  }
  const host::Plugin& plugin = SharedPlugin();
  // Resolved once, as the host binds a call site once.
  const host::Method& method = plugin.Resolve(row.function, calls.front().size());
  const int64_t live = host::Runtime::LiveReferences();
  size_t next = 0;
  for (auto _ : state) {
    host::CallResult result = plugin.Call(method, calls[next]);
    benchmark::DoNotOptimize(result);
    next = next + 1 == calls.size() ? 0 : next + 1;
  }
  if (host::Runtime::LiveReferences() != live) state.SkipWithError("the calls left references behind");
  // Calls, not bytes: bench/compare reads the rate as calls per second.
  state.SetItemsProcessed(state.iterations());
}

// The kinds of input the rows read, with the one every keyed row shares.
std::vector<std::string> Kinds() {
  std::vector<std::string> kinds;
  for (const Row& row : Rows()) {
    if (std::find(kinds.begin(), kinds.end(), row.kind) == kinds.end()) kinds.push_back(row.kind);
  }
  return kinds;
}

int WriteInputs(const char* folder) {
  for (const std::string& kind : Kinds()) {
    for (const size_t size : kSizes) {
      if (kind == "key" && size != 16) continue;
      const std::string path = std::string(folder) + "/" + FileName(kind, size);
      std::ofstream file(path, std::ios::binary);
      file << Serialize(MakeRecords(kind, size));
      if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}

void RegisterRows() {
  for (const Row& row : Rows()) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(("BM_ShortCall_" + std::string(row.name)).c_str(),
                                     [&row](benchmark::State& state) { RunRow(state, row); });
    for (const size_t size : kSizes) b->Arg(static_cast<int64_t>(size));
  }
}

}  // namespace
}  // namespace zrv::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) return zrv::bench::WriteInputs(argv[2]);
  zrv::bench::RegisterRows();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
