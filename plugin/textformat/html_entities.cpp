#include "textformat/html_entities.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/cpu_level.h"
#include "common/digits.h"
#include "frame/host_interface.h"
#include "hoststring/builders.h"
#include "hoststring/result_strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Codes ascend; "apos" stands between "amp" and "lt".
// clang-format off
constexpr std::array<EscapeCode, kEscapeCodeCount + 1> escapecodes = {{
    {0x0022, "quot"}, {0x0026, "amp"}, {0x0027, "apos"}, {0x003C, "lt"},
    {0x003E, "gt"}, {0x00A0, "nbsp"}, {0x00A1, "iexcl"}, {0x00A2, "cent"},
    {0x00A3, "pound"}, {0x00A4, "curren"}, {0x00A5, "yen"}, {0x00A6, "brvbar"},
    {0x00A7, "sect"}, {0x00A8, "uml"}, {0x00A9, "copy"}, {0x00AA, "ordf"},
    {0x00AB, "laquo"}, {0x00AC, "not"}, {0x00AD, "shy"}, {0x00AE, "reg"},
    {0x00AF, "macr"}, {0x00B0, "deg"}, {0x00B1, "plusmn"}, {0x00B2, "sup2"},
    {0x00B3, "sup3"}, {0x00B4, "acute"}, {0x00B5, "micro"}, {0x00B6, "para"},
    {0x00B7, "middot"}, {0x00B8, "cedil"}, {0x00B9, "sup1"}, {0x00BA, "ordm"},
    {0x00BB, "raquo"}, {0x00BC, "frac14"}, {0x00BD, "frac12"}, {0x00BE, "frac34"},
    {0x00BF, "iquest"}, {0x00C0, "Agrave"}, {0x00C1, "Aacute"}, {0x00C2, "Acirc"},
    {0x00C3, "Atilde"}, {0x00C4, "Auml"}, {0x00C5, "Aring"}, {0x00C6, "AElig"},
    {0x00C7, "Ccedil"}, {0x00C8, "Egrave"}, {0x00C9, "Eacute"}, {0x00CA, "Ecirc"},
    {0x00CB, "Euml"}, {0x00CC, "Igrave"}, {0x00CD, "Iacute"}, {0x00CE, "Icirc"},
    {0x00CF, "Iuml"}, {0x00D0, "ETH"}, {0x00D1, "Ntilde"}, {0x00D2, "Ograve"},
    {0x00D3, "Oacute"}, {0x00D4, "Ocirc"}, {0x00D5, "Otilde"}, {0x00D6, "Ouml"},
    {0x00D7, "times"}, {0x00D8, "Oslash"}, {0x00D9, "Ugrave"}, {0x00DA, "Uacute"},
    {0x00DB, "Ucirc"}, {0x00DC, "Uuml"}, {0x00DD, "Yacute"}, {0x00DE, "THORN"},
    {0x00DF, "szlig"}, {0x00E0, "agrave"}, {0x00E1, "aacute"}, {0x00E2, "acirc"},
    {0x00E3, "atilde"}, {0x00E4, "auml"}, {0x00E5, "aring"}, {0x00E6, "aelig"},
    {0x00E7, "ccedil"}, {0x00E8, "egrave"}, {0x00E9, "eacute"}, {0x00EA, "ecirc"},
    {0x00EB, "euml"}, {0x00EC, "igrave"}, {0x00ED, "iacute"}, {0x00EE, "icirc"},
    {0x00EF, "iuml"}, {0x00F0, "eth"}, {0x00F1, "ntilde"}, {0x00F2, "ograve"},
    {0x00F3, "oacute"}, {0x00F4, "ocirc"}, {0x00F5, "otilde"}, {0x00F6, "ouml"},
    {0x00F7, "divide"}, {0x00F8, "oslash"}, {0x00F9, "ugrave"}, {0x00FA, "uacute"},
    {0x00FB, "ucirc"}, {0x00FC, "uuml"}, {0x00FD, "yacute"}, {0x00FE, "thorn"},
    {0x00FF, "yuml"}, {0x0152, "OElig"}, {0x0153, "oelig"}, {0x0160, "Scaron"},
    {0x0161, "scaron"}, {0x0178, "Yuml"}, {0x0192, "fnof"}, {0x02C6, "circ"},
    {0x02DC, "tilde"}, {0x0391, "Alpha"}, {0x0392, "Beta"}, {0x0393, "Gamma"},
    {0x0394, "Delta"}, {0x0395, "Epsilon"}, {0x0396, "Zeta"}, {0x0397, "Eta"},
    {0x0398, "Theta"}, {0x0399, "Iota"}, {0x039A, "Kappa"}, {0x039B, "Lambda"},
    {0x039C, "Mu"}, {0x039D, "Nu"}, {0x039E, "Xi"}, {0x039F, "Omicron"},
    {0x03A0, "Pi"}, {0x03A1, "Rho"}, {0x03A3, "Sigma"}, {0x03A4, "Tau"},
    {0x03A5, "Upsilon"}, {0x03A6, "Phi"}, {0x03A7, "Chi"}, {0x03A8, "Psi"},
    {0x03A9, "Omega"}, {0x03B1, "alpha"}, {0x03B2, "beta"}, {0x03B3, "gamma"},
    {0x03B4, "delta"}, {0x03B5, "epsilon"}, {0x03B6, "zeta"}, {0x03B7, "eta"},
    {0x03B8, "theta"}, {0x03B9, "iota"}, {0x03BA, "kappa"}, {0x03BB, "lambda"},
    {0x03BC, "mu"}, {0x03BD, "nu"}, {0x03BE, "xi"}, {0x03BF, "omicron"},
    {0x03C0, "pi"}, {0x03C1, "rho"}, {0x03C2, "sigmaf"}, {0x03C3, "sigma"},
    {0x03C4, "tau"}, {0x03C5, "upsilon"}, {0x03C6, "phi"}, {0x03C7, "chi"},
    {0x03C8, "psi"}, {0x03C9, "omega"}, {0x03D1, "thetasym"}, {0x03D2, "upsih"},
    {0x03D6, "piv"}, {0x2002, "ensp"}, {0x2003, "emsp"}, {0x2009, "thinsp"},
    {0x200C, "zwnj"}, {0x200D, "zwj"}, {0x200E, "lrm"}, {0x200F, "rlm"},
    {0x2013, "ndash"}, {0x2014, "mdash"}, {0x2018, "lsquo"}, {0x2019, "rsquo"},
    {0x201A, "sbquo"}, {0x201C, "ldquo"}, {0x201D, "rdquo"}, {0x201E, "bdquo"},
    {0x2020, "dagger"}, {0x2021, "Dagger"}, {0x2022, "bull"}, {0x2026, "hellip"},
    {0x2030, "permil"}, {0x2032, "prime"}, {0x2033, "Prime"}, {0x2039, "lsaquo"},
    {0x203A, "rsaquo"}, {0x203E, "oline"}, {0x2044, "frasl"}, {0x20AC, "euro"},
    {0x2111, "image"}, {0x2118, "weierp"}, {0x211C, "real"}, {0x2122, "trade"},
    {0x2135, "alefsym"}, {0x2190, "larr"}, {0x2191, "uarr"}, {0x2192, "rarr"},
    {0x2193, "darr"}, {0x2194, "harr"}, {0x21B5, "crarr"}, {0x21D0, "lArr"},
    {0x21D1, "uArr"}, {0x21D2, "rArr"}, {0x21D3, "dArr"}, {0x21D4, "hArr"},
    {0x2200, "forall"}, {0x2202, "part"}, {0x2203, "exist"}, {0x2205, "empty"},
    {0x2207, "nabla"}, {0x2208, "isin"}, {0x2209, "notin"}, {0x220B, "ni"},
    {0x220F, "prod"}, {0x2211, "sum"}, {0x2212, "minus"}, {0x2217, "lowast"},
    {0x221A, "radic"}, {0x221D, "prop"}, {0x221E, "infin"}, {0x2220, "ang"},
    {0x2227, "and"}, {0x2228, "or"}, {0x2229, "cap"}, {0x222A, "cup"},
    {0x222B, "int"}, {0x2234, "there4"}, {0x223C, "sim"}, {0x2245, "cong"},
    {0x2248, "asymp"}, {0x2260, "ne"}, {0x2261, "equiv"}, {0x2264, "le"},
    {0x2265, "ge"}, {0x2282, "sub"}, {0x2283, "sup"}, {0x2284, "nsub"},
    {0x2286, "sube"}, {0x2287, "supe"}, {0x2295, "oplus"}, {0x2297, "otimes"},
    {0x22A5, "perp"}, {0x22C5, "sdot"}, {0x2308, "lceil"}, {0x2309, "rceil"},
    {0x230A, "lfloor"}, {0x230B, "rfloor"}, {0x2329, "lang"}, {0x232A, "rang"},
    {0x25CA, "loz"}, {0x2660, "spades"}, {0x2663, "clubs"}, {0x2665, "hearts"},
    {0x2666, "diams"},
    {0x0000, nullptr},
}};
// clang-format on

namespace {

constexpr size_t kRowCount = static_cast<size_t>(kEscapeCodeCount);

// The length of a name of ASCII letters and digits, or 0 for any other text.
constexpr size_t NameLength(const char* name) {
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    const char c = name[length];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
  }
  return length;
}

constexpr bool RowsAscendAndEnd() {
  for (size_t i = 1; i < kRowCount; ++i) {
    if (escapecodes[i].code <= escapecodes[i - 1].code) return false;
  }
  for (size_t i = 0; i < kRowCount; ++i) {
    if (escapecodes[i].name == nullptr) return false;
    const size_t length = NameLength(escapecodes[i].name);
    if (length < 1 || length > 8) return false;
  }
  return escapecodes[kRowCount].code == 0 && escapecodes[kRowCount].name == nullptr;
}
static_assert(RowsAscendAndEnd(), "codes ascend, names have 1 to 8 letters or digits, one terminating row");
static_assert(escapecodes[0].code == 0x22 && escapecodes[2].code == 0x27 &&
              escapecodes[kRowCount - 1].code == 0x2666);

// ---------------------------------------------------------------------------------
// Code to row: a direct index over the codes the table spans.

constexpr uint8_t kNoRow = 0xFF;
static_assert(kRowCount < kNoRow, "row indices fit in a byte beside the marker");
constexpr size_t kIndexedCodes = size_t{escapecodes[kRowCount - 1].code} + 1;

constexpr std::array<uint8_t, kIndexedCodes> MakeRowOfCode() {
  std::array<uint8_t, kIndexedCodes> index{};
  for (auto& row : index) row = kNoRow;
  for (size_t i = 0; i < kRowCount; ++i) index[escapecodes[i].code] = static_cast<uint8_t>(i);
  return index;
}
constexpr std::array<uint8_t, kIndexedCodes> kRowOfCode = MakeRowOfCode();
static_assert(kRowOfCode[0x26] == 1 && kRowOfCode[0x2666] == kRowCount - 1 && kRowOfCode[0x41] == kNoRow);

// The ASCII units that the encoder copies as they are: all but the apostrophe and
// the codes of the table. The vector scan below tests the same five units.
constexpr std::array<bool, 128> MakePlainAscii() {
  std::array<bool, 128> plain{};
  for (size_t u = 0; u < plain.size(); ++u) plain[u] = u != 0x27 && kRowOfCode[u] == kNoRow;
  return plain;
}
constexpr std::array<bool, 128> kPlainAscii = MakePlainAscii();

constexpr bool OnlyTheFiveSpecialsAreNotPlain() {
  for (size_t u = 0; u < 128; ++u) {
    const bool special = u == 0x22 || u == 0x26 || u == 0x27 || u == 0x3C || u == 0x3E;
    if (kPlainAscii[u] == special) return false;
  }
  return true;
}
static_assert(OnlyTheFiveSpecialsAreNotPlain());

// ---------------------------------------------------------------------------------
// Name to row: one slot per name, found by a hash of the name packed into 64 bits.
// Names are ASCII letters and digits and at most eight long, so the packed form
// and the length tell the name, and one comparison settles a lookup. The
// multiplier was chosen so that no two names share a slot: a lookup never
// probes further, and a key that is not in its slot is no name.

constexpr uint64_t PackName(const char* name) {
  uint64_t key = 0;
  for (size_t k = 0; name[k] != '\0'; ++k) key |= uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
  return key;
}

constexpr int kSlotBits = 12;
constexpr size_t kSlotCount = size_t{1} << kSlotBits;

constexpr size_t SlotOf(uint64_t key) {
  return static_cast<size_t>((key * 0x05B6E6E307D4BEDDu) >> (64 - kSlotBits));
}

struct NameSlots {
  std::array<uint64_t, kSlotCount> key;
  std::array<uint8_t, kSlotCount> length;  // 0 marks an empty slot: every name has one unit or more
  std::array<uint8_t, kSlotCount> row;
  std::array<uint16_t, kSlotCount> code;  // the row's code, one load fewer for the decoder
};

constexpr NameSlots MakeNameSlots() {
  NameSlots slots{};
  for (size_t i = 0; i < kRowCount; ++i) {
    const size_t slot = SlotOf(PackName(escapecodes[i].name));
    slots.key[slot] = PackName(escapecodes[i].name);
    slots.length[slot] = static_cast<uint8_t>(NameLength(escapecodes[i].name));
    slots.row[slot] = static_cast<uint8_t>(i);
    slots.code[slot] = escapecodes[i].code;
  }
  return slots;
}
constexpr NameSlots kNameSlots = MakeNameSlots();

constexpr bool EveryNameHasItsOwnSlot() {
  for (size_t i = 0; i < kRowCount; ++i) {
    if (kNameSlots.row[SlotOf(PackName(escapecodes[i].name))] != i) return false;
  }
  return true;
}
static_assert(EveryNameHasItsOwnSlot(), "the multiplier spreads the names without collisions");

// ---------------------------------------------------------------------------------
// What the encoder writes: "&name;" as UTF-16 units for every row, and "&#39;" for
// the apostrophe, each padded to a fixed 16 units so that the scans store a
// reference with whole-vector moves and never a loop over its units.

constexpr size_t kTextUnits = 16;  // "&thetasym;" is the longest, at 10 units
constexpr size_t kTextCount = kRowCount + 1;
// The apostrophe is written as its decimal reference, never as the table's "apos",
// which not every reader of HTML knows.
constexpr size_t kApostropheText = kRowCount;

struct ReferenceTexts {
  uint16_t units[kTextCount][kTextUnits];
  uint8_t length[kTextCount];
};

constexpr void SetText(ReferenceTexts& texts, size_t at, const char* name) {
  size_t n = 0;
  texts.units[at][n++] = u'&';
  for (size_t k = 0; name[k] != '\0'; ++k) texts.units[at][n++] = static_cast<unsigned char>(name[k]);
  texts.units[at][n++] = u';';
  texts.length[at] = static_cast<uint8_t>(n);
}

constexpr ReferenceTexts MakeReferenceTexts() {
  ReferenceTexts texts{};
  for (size_t i = 0; i < kRowCount; ++i) SetText(texts, i, escapecodes[i].name);
  SetText(texts, kApostropheText, "#39");
  return texts;
}
alignas(64) constexpr ReferenceTexts kTexts = MakeReferenceTexts();
static_assert(kTexts.length[1] == 5 && kTexts.units[1][1] == u'a' && kTexts.units[1][4] == u';');
static_assert(kTexts.length[kApostropheText] == 5 && kTexts.units[kApostropheText][2] == u'3');

// Unit to the text the encoder writes for it, over the codes the table spans:
// a row, the apostrophe's text, or kNoRow (the unit itself below 0x80, a decimal
// reference above).
constexpr std::array<uint8_t, kIndexedCodes> MakeTextOfCode() {
  std::array<uint8_t, kIndexedCodes> index = kRowOfCode;
  index[0x27] = static_cast<uint8_t>(kApostropheText);
  return index;
}
constexpr std::array<uint8_t, kIndexedCodes> kTextOfCode = MakeTextOfCode();
static_assert(kTextOfCode[0x27] == kApostropheText && kTextOfCode[0x26] == 1 && kTextOfCode[0x41] == kNoRow);

// The ASCII texts fit in eight units, so an ASCII scan stores them as one 16-byte move.
constexpr bool AsciiTextsFitEightUnits() {
  for (size_t u = 0; u < 128; ++u) {
    if (kTextOfCode[u] != kNoRow && kTexts.length[kTextOfCode[u]] > 8) return false;
  }
  return true;
}
static_assert(AsciiTextsFitEightUnits());

// ---------------------------------------------------------------------------------
// Reading the converted text in place: its content starts one byte into the host's
// buffer, so units are read without assuming any alignment.

uint16_t UnitAt(const unsigned char* units, size_t i) {
  uint16_t u;
  std::memcpy(&u, units + 2 * i, 2);
  return u;
}

bool IsPlain(uint16_t unit) { return unit < 0x80 && kPlainAscii[unit]; }

// Writes "&#" and the decimal value of a unit of 128 or more (three to five
// digits) and ";"; returns the units written, at most 8.
size_t WriteDecimalReference(uint32_t unit, uint16_t* out) {
  out[0] = u'&';
  out[1] = u'#';
  const size_t digits = unit >= 10000 ? 5 : unit >= 1000 ? 4 : 3;
  uint32_t value = unit;
  for (size_t k = digits; k > 0; --k) {
    out[1 + k] = static_cast<uint16_t>(u'0' + value % 10);
    value /= 10;
  }
  out[2 + digits] = u';';
  return digits + 3;
}

// Writes the reference for a unit that is not plain ASCII; `out` has room for
// kTextUnits units, past the reference's own length. Returns the units written.
inline size_t WriteReference(uint16_t unit, uint16_t* out) {
  const uint8_t text = unit < kIndexedCodes ? kTextOfCode[unit] : kNoRow;
  if (text != kNoRow) {
    std::memcpy(out, kTexts.units[text], sizeof kTexts.units[text]);
    return kTexts.length[text];
  }
  return WriteDecimalReference(unit, out);
}

// What the encoder writes for every unit below 10000, plain ASCII included, in
// sixteen units, the last of which holds the text's length: so text that mixes
// ASCII, named and numbered characters costs a lookup and two 16-byte moves per
// unit and no branch on its kind. Every unit from 10000 on is a decimal reference
// of exactly five digits, which WriteFiveDigitReference writes without a table.
constexpr size_t kNumberedFrom = 10000;
constexpr size_t kUnitTextUnits = 16;
constexpr size_t kLengthSlot = kUnitTextUnits - 1;
static_assert(kIndexedCodes <= kNumberedFrom, "the table's codes lie below the five-digit numbers");
struct UnitTexts {
  uint16_t units[kNumberedFrom][kUnitTextUnits];
};

constexpr UnitTexts MakeUnitTexts() {
  UnitTexts texts{};
  for (size_t u = 0; u < kNumberedFrom; ++u) {
    uint16_t* text = texts.units[u];
    if (u < 0x80 && kPlainAscii[u]) {
      text[0] = static_cast<uint16_t>(u);
      text[kLengthSlot] = 1;
    } else if (const uint8_t row = u < kIndexedCodes ? kTextOfCode[u] : kNoRow; row != kNoRow) {
      const size_t length = kTexts.length[row];
      for (size_t k = 0; k < length; ++k) text[k] = kTexts.units[row][k];
      text[kLengthSlot] = static_cast<uint16_t>(length);
    } else {
      const size_t digits = u >= 1000 ? 4 : 3;  // every such unit is 128 or more
      text[0] = u'&';
      text[1] = u'#';
      size_t value = u;
      for (size_t k = digits; k > 0; --k) {
        text[1 + k] = static_cast<uint16_t>(u'0' + value % 10);
        value /= 10;
      }
      text[2 + digits] = u';';
      text[kLengthSlot] = static_cast<uint16_t>(digits + 3);
    }
  }
  return texts;
}
alignas(64) constexpr UnitTexts kUnitTexts = MakeUnitTexts();
static_assert(kUnitTexts.units[u'a'][kLengthSlot] == 1 && kUnitTexts.units[0x27][kLengthSlot] == 5);
static_assert(kUnitTexts.units[0x3D1][kLengthSlot] == 10 && kUnitTexts.units[0x3D1][9] == u';');
static_assert(kUnitTexts.units[0x101][kLengthSlot] == 6 && kUnitTexts.units[0x101][4] == u'7');
static_assert(kUnitTexts.units[9999][kLengthSlot] == 7 && kUnitTexts.units[9999][5] == u'9');

// The same texts as bytes, for the encoder that writes UTF-8 straight from UTF-8:
// sixteen bytes per code point below 10000, the last holding the length. Every
// text is ASCII, so its bytes are its units narrowed.
struct ByteTexts {
  unsigned char bytes[kNumberedFrom][kUnitTextUnits];
};

constexpr ByteTexts MakeByteTexts() {
  ByteTexts texts{};
  for (size_t u = 0; u < kNumberedFrom; ++u) {
    for (size_t k = 0; k < kUnitTextUnits; ++k) texts.bytes[u][k] = static_cast<unsigned char>(kUnitTexts.units[u][k]);
  }
  return texts;
}
alignas(64) constexpr ByteTexts kByteTexts = MakeByteTexts();
static_assert(kByteTexts.bytes[0x3D1][kLengthSlot] == 10 && kByteTexts.bytes[0x3D1][1] == 't');

// The two decimal digits of every value below 100 as two UTF-16 units.
constexpr std::array<std::array<uint16_t, 2>, 100> MakeUnitPairs() {
  std::array<std::array<uint16_t, 2>, 100> pairs{};
  for (uint32_t v = 0; v < 100; ++v) {
    pairs[v] = {static_cast<uint16_t>(u'0' + v / 10), static_cast<uint16_t>(u'0' + v % 10)};
  }
  return pairs;
}
constexpr std::array<std::array<uint16_t, 2>, 100> kUnitPairs = MakeUnitPairs();

// Writes "&#" and the five decimal digits of a unit of 10000 or more and ";",
// always eight units, with no branch on the value.
inline void WriteFiveDigitReference(uint32_t unit, uint16_t* out) {
  const uint32_t first = unit / 10000;
  const uint32_t rest = unit - first * 10000;
  const uint32_t high = rest / 100;
  const uint32_t low = rest - high * 100;
  const uint16_t head[3] = {u'&', u'#', static_cast<uint16_t>(u'0' + first)};
  std::memcpy(out, head, sizeof head);
  std::memcpy(out + 3, kUnitPairs[high].data(), 4);
  std::memcpy(out + 5, kUnitPairs[low].data(), 4);
  out[7] = u';';
}

// The same as bytes: "&#", five digits and ";", always eight bytes.
inline void WriteFiveDigitReferenceBytes(uint32_t unit, unsigned char* out) {
  const uint32_t first = unit / 10000;
  const uint32_t rest = unit - first * 10000;
  const uint32_t high = rest / 100;
  const uint32_t low = rest - high * 100;
  out[0] = '&';
  out[1] = '#';
  out[2] = static_cast<unsigned char>('0' + first);
  std::memcpy(out + 3, zrv::kDecimalPairs[high].data(), 2);
  std::memcpy(out + 5, zrv::kDecimalPairs[low].data(), 2);
  out[7] = ';';
}

// Encodes any one unit at `out`, which has room for 16 units; returns the cursor
// past what it wrote.
inline uint16_t* EncodeAnyUnit(uint16_t unit, uint16_t* out) {
  if (unit < kNumberedFrom) {
    const uint16_t* text = kUnitTexts.units[unit];
    std::memcpy(out, text, 2 * kUnitTextUnits);
    return out + text[kLengthSlot];
  }
  WriteFiveDigitReference(unit, out);
  return out + 8;
}

// Whether the eight units at `units` all pass unchanged.
inline bool EightPlain(const unsigned char* units);

// ---------------------------------------------------------------------------------
// Scans. Each comes as a baseline form (SSE2 on x86-64, scalar elsewhere) and, on
// x86, an AVX2 form chosen at run time; both give the same result.

// Where an ASCII scan of the encoder stopped: units read and the output cursor.
struct EncodeStop {
  size_t read;
  uint16_t* out;
};

// Encodes the ASCII units from `in` (at most `count`) into [out, end): plain units
// as they are, the five specials as their references. Stops before the first unit
// of 0x80 or more, at `count`, or before a unit whose output would pass `end`
// (`out` may start past `end`, after a reference that fitted the block exactly).
// Vector stores stay within [out, end).
EncodeStop EncodeAsciiScalar(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end, size_t i) {
  for (; i < count; ++i) {
    const uint16_t u = UnitAt(in, i);
    if (u >= 0x80) break;
    if (kPlainAscii[u]) {
      if (out >= end) break;
      *out++ = u;
      continue;
    }
    const size_t length = kUnitTexts.units[u][kLengthSlot];
    if (end - out < static_cast<ptrdiff_t>(length)) break;  // `out` may already be past `end`
    std::memcpy(out, kUnitTexts.units[u], 2 * length);
    out += length;
  }
  return {i, out};
}

// Copies units up to the first "&" (at most `count`) to `out`, which has room for
// `count` units; returns how many it copied.
size_t CopyUpToAmpersandScalar(const unsigned char* in, size_t count, uint16_t* out, size_t k) {
  for (; k < count; ++k) {
    const uint16_t u = UnitAt(in, k);
    if (u == 0x26) return k;
    out[k] = u;
  }
  return count;
}

bool BytesReadyScalar(const unsigned char* bytes, size_t count, size_t k) {
  for (; k < count; ++k) {
    if (bytes[k] >= 0x80 || !kPlainAscii[bytes[k]]) return false;
  }
  return true;
}

// The byte forms of the two scans, for text read as UTF-8 in place.

// Where an ASCII scan of UTF-8 text stopped: bytes read and the output cursor.
struct EncodeBytesStop {
  size_t read;
  unsigned char* out;
};

// Encodes the ASCII bytes from `in` (at most `count`) into [out, end), as
// EncodeAsciiScalar does units: stops before the first byte of 0x80 or more, at
// `count`, or before a byte whose output would pass `end`.
EncodeBytesStop EncodeAsciiBytesScalar(const unsigned char* in, size_t count, unsigned char* out, unsigned char* end,
                                       size_t i) {
  for (; i < count; ++i) {
    const unsigned char b = in[i];
    if (b >= 0x80) break;
    if (kPlainAscii[b]) {
      if (out >= end) break;
      *out++ = b;
      continue;
    }
    const size_t length = kByteTexts.bytes[b][kLengthSlot];
    if (end - out < static_cast<ptrdiff_t>(length)) break;
    std::memcpy(out, kByteTexts.bytes[b], length);
    out += length;
  }
  return {i, out};
}

// Copies bytes up to the first "&" or the first byte of 0x80 or more (at most
// `count`) to `out`, which has room for `count` bytes; returns how many it copied.
size_t CopyBytesUpToStopScalar(const unsigned char* in, size_t count, unsigned char* out, size_t k) {
  for (; k < count; ++k) {
    const unsigned char b = in[k];
    if (b == 0x26 || b >= 0x80) return k;
    out[k] = b;
  }
  return count;
}

#if defined(__SSE2__)

// Lanes of 0xFFFF for the units that need a reference: above 0x7F, or one of
// 0x22, 0x26, 0x27, 0x3C, 0x3E (0x26 and 0x27 are one compare once the low bit is
// set, 0x3C and 0x3E once bit 1 is).
inline __m128i SpecialUnits(__m128i v) {
  const __m128i wide = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                                        _mm_setzero_si128()),
                                        _mm_set1_epi16(-1));
  __m128i s = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x22));
  s = _mm_or_si128(s, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)), _mm_set1_epi16(0x27)));
  s = _mm_or_si128(s, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(2)), _mm_set1_epi16(0x3E)));
  return _mm_or_si128(s, wide);
}

EncodeStop EncodeAsciiSse2(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end) {
  size_t i = 0;
  while (i + 8 <= count && end - out >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const auto special = static_cast<unsigned>(_mm_movemask_epi8(SpecialUnits(v)));
    if (special == 0) {
      i += 8;
      out += 8;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special)) / 2;
    i += plain;
    out += plain;
    const uint16_t u = UnitAt(in, i);
    if (u >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kUnitTexts.units[u], 16);  // ASCII texts fit in eight units
    out += kUnitTexts.units[u][kLengthSlot];
    ++i;
  }
  return EncodeAsciiScalar(in, count, out, end, i);
}

size_t CopyUpToAmpersandSse2(const unsigned char* in, size_t count, uint16_t* out) {
  size_t k = 0;
  const __m128i amp = _mm_set1_epi16(0x26);
  for (; k + 8 <= count; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, amp)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits)) / 2;
  }
  return CopyUpToAmpersandScalar(in, count, out, k);
}

inline __m128i SpecialBytes(__m128i v) {
  __m128i s = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x22));
  s = _mm_or_si128(s, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x27)));
  s = _mm_or_si128(s, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E)));
  return _mm_or_si128(s, v);  // the sign bit marks bytes of 0x80 or more
}

bool BytesReadySse2(const unsigned char* bytes, size_t count) {
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    if (_mm_movemask_epi8(SpecialBytes(v)) != 0) return false;
  }
  return BytesReadyScalar(bytes, count, k);
}

EncodeBytesStop EncodeAsciiBytesSse2(const unsigned char* in, size_t count, unsigned char* out, unsigned char* end) {
  size_t i = 0;
  while (i + 16 <= count && end - out >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const auto special = static_cast<unsigned>(_mm_movemask_epi8(SpecialBytes(v)));
    if (special == 0) {
      i += 16;
      out += 16;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special));
    i += plain;
    out += plain;
    const unsigned char b = in[i];
    if (b >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kByteTexts.bytes[b], 8);  // ASCII texts fit in eight bytes
    out += kByteTexts.bytes[b][kLengthSlot];
    ++i;
  }
  return EncodeAsciiBytesScalar(in, count, out, end, i);
}

size_t CopyBytesUpToStopSse2(const unsigned char* in, size_t count, unsigned char* out) {
  size_t k = 0;
  const __m128i amp = _mm_set1_epi8(0x26);
  for (; k + 16 <= count; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, amp), v)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyBytesUpToStopScalar(in, count, out, k);
}

#endif  // __SSE2__

inline bool EightPlain(const unsigned char* units) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  return _mm_movemask_epi8(SpecialUnits(v)) == 0;
#else
  bool plain = true;
  for (size_t k = 0; k < 8; ++k) plain = plain && IsPlain(UnitAt(units, k));
  return plain;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
#define ZRV_HTML_AVX2 1

[[gnu::target("avx2")]] inline __m256i SpecialUnitsAvx2(__m256i v) {
  const __m256i ascii =
      _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), _mm256_setzero_si256());
  __m256i s = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(0x22));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi16(_mm256_or_si256(v, _mm256_set1_epi16(1)), _mm256_set1_epi16(0x27)));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi16(_mm256_or_si256(v, _mm256_set1_epi16(2)), _mm256_set1_epi16(0x3E)));
  // Lanes that are ASCII and not special are plain; the mask marks all others.
  return _mm256_xor_si256(_mm256_andnot_si256(s, ascii), _mm256_set1_epi16(-1));
}

[[gnu::target("avx2")]] EncodeStop EncodeAsciiAvx2(const unsigned char* in, size_t count, uint16_t* out,
                                                   uint16_t* end) {
  size_t i = 0;
  while (i + 16 <= count && end - out >= 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    const auto special = static_cast<uint32_t>(_mm256_movemask_epi8(SpecialUnitsAvx2(v)));
    if (special == 0) {
      i += 16;
      out += 16;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special)) / 2;
    i += plain;
    out += plain;
    const uint16_t u = UnitAt(in, i);
    if (u >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kUnitTexts.units[u], 16);  // ASCII texts fit in eight units
    out += kUnitTexts.units[u][kLengthSlot];
    ++i;
  }
  return EncodeAsciiScalar(in, count, out, end, i);
}

[[gnu::target("avx2")]] size_t CopyUpToAmpersandAvx2(const unsigned char* in, size_t count, uint16_t* out) {
  size_t k = 0;
  const __m256i amp = _mm256_set1_epi16(0x26);
  for (; k + 32 <= count; k += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 16), b);
    const auto hitsA = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, amp)));
    const auto hitsB = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(b, amp)));
    if ((hitsA | hitsB) != 0) {
      const uint64_t hits = uint64_t{hitsA} | (uint64_t{hitsB} << 32);
      return k + static_cast<size_t>(__builtin_ctzll(hits)) / 2;
    }
  }
  for (; k + 16 <= count; k += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), v);
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, amp)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits)) / 2;
  }
  return CopyUpToAmpersandScalar(in, count, out, k);
}

[[gnu::target("avx2")]] bool BytesReadyAvx2(const unsigned char* bytes, size_t count) {
  size_t k = 0;
  for (; k + 32 <= count; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
    __m256i s = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x22));
    s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x27)));
    s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8(0x3E)));
    if (_mm256_movemask_epi8(_mm256_or_si256(s, v)) != 0) return false;
  }
  return BytesReadyScalar(bytes, count, k);
}

[[gnu::target("avx2")]] inline __m256i SpecialBytesAvx2(__m256i v) {
  __m256i s = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x22));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x27)));
  s = _mm256_or_si256(s, _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8(0x3E)));
  return _mm256_or_si256(s, v);  // the sign bit marks bytes of 0x80 or more
}

[[gnu::target("avx2")]] EncodeBytesStop EncodeAsciiBytesAvx2(const unsigned char* in, size_t count,
                                                             unsigned char* out, unsigned char* end) {
  size_t i = 0;
  while (i + 32 <= count && end - out >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    const auto special = static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v)));
    if (special == 0) {
      i += 32;
      out += 32;
      continue;
    }
    const auto plain = static_cast<size_t>(__builtin_ctz(special));
    i += plain;
    out += plain;
    const unsigned char b = in[i];
    if (b >= 0x80 || end - out < 8) return {i, out};
    std::memcpy(out, kByteTexts.bytes[b], 8);  // ASCII texts fit in eight bytes
    out += kByteTexts.bytes[b][kLengthSlot];
    ++i;
  }
  return EncodeAsciiBytesScalar(in, count, out, end, i);
}

[[gnu::target("avx2")]] size_t CopyBytesUpToStopAvx2(const unsigned char* in, size_t count, unsigned char* out) {
  size_t k = 0;
  const __m256i amp = _mm256_set1_epi8(0x26);
  for (; k + 64 <= count; k += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 32), b);
    const auto hitsA = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(a, amp), a)));
    const auto hitsB = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(b, amp), b)));
    if ((hitsA | hitsB) != 0) {
      const uint64_t hits = uint64_t{hitsA} | (uint64_t{hitsB} << 32);
      return k + static_cast<size_t>(__builtin_ctzll(hits));
    }
  }
  for (; k + 32 <= count; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), v);
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, amp), v)));
    if (hits != 0) return k + static_cast<size_t>(__builtin_ctz(hits));
  }
  return CopyBytesUpToStopScalar(in, count, out, k);
}

#endif  // x86

struct Scans {
  EncodeStop (*encodeAscii)(const unsigned char*, size_t, uint16_t*, uint16_t*);
  size_t (*copyUpToAmpersand)(const unsigned char*, size_t, uint16_t*);
  bool (*bytesReady)(const unsigned char*, size_t);
  EncodeBytesStop (*encodeAsciiBytes)(const unsigned char*, size_t, unsigned char*, unsigned char*);
  size_t (*copyBytesUpToStop)(const unsigned char*, size_t, unsigned char*);
};

constexpr Scans kScalarScans = {
    [](const unsigned char* in, size_t count, uint16_t* out, uint16_t* end) {
      return EncodeAsciiScalar(in, count, out, end, 0);
    },
    [](const unsigned char* in, size_t count, uint16_t* out) { return CopyUpToAmpersandScalar(in, count, out, 0); },
    [](const unsigned char* bytes, size_t count) { return BytesReadyScalar(bytes, count, 0); },
    [](const unsigned char* in, size_t count, unsigned char* out, unsigned char* end) {
      return EncodeAsciiBytesScalar(in, count, out, end, 0);
    },
    [](const unsigned char* in, size_t count, unsigned char* out) { return CopyBytesUpToStopScalar(in, count, out, 0); },
};

#if defined(__SSE2__)
constexpr Scans kSse2Scans = {EncodeAsciiSse2, CopyUpToAmpersandSse2, BytesReadySse2, EncodeAsciiBytesSse2,
                              CopyBytesUpToStopSse2};
#endif

#ifdef ZRV_HTML_AVX2
constexpr Scans kAvx2Scans = {EncodeAsciiAvx2, CopyUpToAmpersandAvx2, BytesReadyAvx2, EncodeAsciiBytesAvx2,
                              CopyBytesUpToStopAvx2};
#endif

bool baselineOnly = false;

// The widest scans the process's CPU level allows; the test switch holds them to
// the 16-byte (or portable) forms.
const Scans& ActiveScans() {
#ifdef ZRV_HTML_AVX2
  if (!baselineOnly && zrv::AtLeast(zrv::CpuLevel::kAvx2)) return kAvx2Scans;
#endif
#if defined(__SSE2__)
  if (zrv::AtLeast(zrv::CpuLevel::kSse2)) return kSse2Scans;
#endif
  return kScalarScans;
}

// ---------------------------------------------------------------------------------
// Writing straight into the builder's block.
//
// The writer keeps the block pinned and a cursor into it. Writes need no check up
// to `end`: every single-unit addition that ends there fits the block by the
// builder's own rule, so no addition the builder would have grown for is written
// there. An addition that may not fit goes through `Step`, which writes it itself
// when it fits and otherwise hands it to the builder's `Add`; so the block grows at
// the same additions, to the same sizes, and gives up at the same point as when
// every unit and reference is added one at a time.
class BlockWriter {
 public:
  explicit BlockWriter(UnicodeStringHandle& builder) : builder_(builder) { Pin(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() { Unpin(); }

  bool ok() const { return builder_.block != nullptr; }
  uint16_t* out() const { return out_; }
  uint16_t* end() const { return end_; }
  void set_out(uint16_t* out) { out_ = out; }

  // Adds the reference "&name;" or, for a plain unit, the unit itself, by the
  // builder's rule for one addition.
  void Step(uint16_t unit) {
    const int64_t used = out_ - base_;
    if (IsPlain(unit)) {
      if (zrv::UnitAdditionNeed(static_cast<int32_t>(used)) <= builder_.capacity) {
        *out_++ = unit;
        return;
      }
      Unpin();
      Add(builder_, unit);
      Pin();
      return;
    }
    uint16_t text[kTextUnits];
    const size_t length = WriteReference(unit, text);
    const int64_t nameLength = static_cast<int64_t>(length) - 2;
    if (zrv::NameAdditionNeed(static_cast<int32_t>(used), nameLength) <= builder_.capacity) {
      std::memcpy(out_, text, 2 * length);
      out_ += length;
      return;
    }
    char name[kTextUnits];
    for (size_t k = 1; k + 1 < length; ++k) name[k - 1] = static_cast<char>(text[k]);
    name[length - 2] = '\0';
    Unpin();
    Add(builder_, name);
    Pin();
  }

 private:
  void Pin() {
    if (builder_.block == nullptr) {
      base_ = out_ = end_ = nullptr;
      return;
    }
    HLock(builder_.block);
    base_ = reinterpret_cast<uint16_t*>(*builder_.block);
    out_ = base_ + builder_.used;
    // A unit at position p fits while 2p + 10 is within the capacity.
    const int64_t fit = builder_.capacity >= 10 ? (int64_t{builder_.capacity} - 10) / 2 + 1 : 0;
    end_ = base_ + (fit > builder_.used ? fit : builder_.used);
  }
  void Unpin() {
    if (builder_.block == nullptr || base_ == nullptr) return;
    builder_.used = static_cast<int32_t>(out_ - base_);
    HUnlock(builder_.block);
    base_ = nullptr;
  }

  UnicodeStringHandle& builder_;
  uint16_t* base_ = nullptr;
  uint16_t* out_ = nullptr;
  uint16_t* end_ = nullptr;
};

// The host's UTF-16 copy of an argument, held for the call and read in place.
struct Converted {
  ScopedHostString string;
  const unsigned char* units = nullptr;
  size_t count = 0;
};

// Converts `s` and sets up the builder both directions collect into, with room for
// the whole converted text and 4096 bytes more. False when the result is nil.
bool ConvertToUnits(REALstringStruct* s, Converted& converted, UnicodeStringHandle& builder) {
  if (s == nullptr) return false;
  converted.string.reset(REALConvertString(s, EncodingUTF16));
  if (converted.string.get() == nullptr) return false;
  const StoredBytes bytes = ReadStoredBytes(converted.string.get());
  if (bytes.length > INT32_MAX - 4096) return false;  // no builder can be set up
  if (!Init(builder, bytes.length + 4096)) return false;
  // An odd last byte is no unit.
  converted.units = bytes.data;
  converted.count = static_cast<size_t>(bytes.length) / 2;
  return true;
}

// The row of the name of `length` characters packed as `key`, or -1. A key may
// hold zero bytes within `length` (units the packing could not carry); then no
// name of that length packs to it, since names hold no NUL.
inline int RowOfKey(uint64_t key, size_t length) {
  const size_t slot = SlotOf(key);
  if (kNameSlots.key[slot] != key || kNameSlots.length[slot] != length) return -1;
  return kNameSlots.row[slot];
}

// The units after an "&": up to the next ";" or the end of the text, of which
// nine tell whether the run is too long.
struct Run {
  uint16_t units[16];
  size_t length;  // 9 for a run too long to be a reference
  bool closed;    // a ";" ends the run
  uint64_t key;   // the run packed as a name, or 0 when it holds a unit no name has
};

// Packs the first `length` units of a run as a name: each must be 1 to 0x7F.
uint64_t PackRun(const uint16_t* units, size_t length) {
  uint64_t key = 0;
  for (size_t k = 0; k < length; ++k) {
    if (units[k] == 0 || units[k] > 0x7F) return 0;
    key |= uint64_t{units[k]} << (8 * k);
  }
  return key;
}

void ReadRun(const unsigned char* units, size_t n, size_t amp, Run& run) {
  const size_t rest = n - amp - 1;
#if defined(__SSE2__)
  if (rest >= 9) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * (amp + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run.units), v);
    const auto semicolons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x3B))));
    if (semicolons != 0) {
      run.closed = true;
      run.length = static_cast<size_t>(__builtin_ctz(semicolons)) / 2;
    } else {
      run.closed = UnitAt(units, amp + 9) == u';';
      run.length = run.closed ? 8 : 9;
    }
    if (run.length == 0 || run.length > 8) return;
    // Units of 1 to 0x7F pack to their own byte; any other unit spoils the key.
    const __m128i nameable = _mm_andnot_si128(
        _mm_cmpeq_epi16(v, _mm_setzero_si128()),
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128()));
    const auto good = static_cast<unsigned>(_mm_movemask_epi8(nameable));
    const unsigned need = (1u << (2 * run.length)) - 1;
    if ((good & need) != need) {
      run.key = 0;
      return;
    }
    uint64_t packed;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&packed), _mm_packus_epi16(v, v));
    run.key = run.length == 8 ? packed : packed & ((uint64_t{1} << (8 * run.length)) - 1);
    return;
  }
#endif
  // Units past the run are read, though not used, by the number's reading.
  std::memset(run.units, 0, sizeof run.units);
  const size_t look = rest < 9 ? rest : 9;
  size_t length = 0;
  while (length < look && (run.units[length] = UnitAt(units, amp + 1 + length)) != u';') ++length;
  run.closed = length < look;
  run.length = length;
  run.key = length >= 1 && length <= 8 ? PackRun(run.units, length) : 0;
}

// The character a run of one to eight units stands for, as a code point: a unit,
// or for five decimal digits past 0xFFFF the character beyond the Basic
// Multilingual Plane they name; 0 when the run is no reference that decodes.
uint32_t RunValue(const Run& run) {
  const uint16_t* units = run.units;
  const size_t length = run.length;
  // Names are letters and digits, so a run that opens with "#" is no name.
  if (units[0] != u'#') {
    const int row = run.key != 0 ? RowOfKey(run.key, length) : -1;
    if (row < 0) return 0;
    return escapecodes[static_cast<size_t>(row)].code;
  }
  if (length > 6) return 0;
  // Only a lower-case "x" marks hex; six units leave room for four hex digits or
  // five decimal ones.
  const bool hex = length >= 2 && units[1] == u'x';
  uint32_t value = 0;
  size_t k = hex ? 2 : 1;
  if (hex) {
    for (; k < length; ++k) {
      const uint32_t digit = units[k] < 0x100 ? zrv::kHexDigitValues[units[k]] : zrv::kNotAHexDigit;
      if (digit >= 16) break;
      value = value * 16 + digit;
    }
  } else {
    // At most five digits, taken without a branch: how many a reference has
    // changes from one to the next, and a loop's exit would be mispredicted.
    bool reading = true;
    for (size_t d = 1; d < 6; ++d) {
      const uint32_t digit = uint32_t{units[d]} - u'0';
      reading = reading && d < length && digit <= 9;
      value = reading ? value * 10 + digit : value;
      k += reading ? 1 : 0;
    }
  }
  // The number is read through "-" signs, and one spoils it; so a "-" where the
  // digits end means no reference. Any other unit ends the number, and the rest
  // of the run goes with the reference.
  if (k < length && units[k] == u'-') return 0;
  // Five decimal digits reach past 0xFFFF. Such a value names a character beyond
  // the Basic Multilingual Plane, and it decodes to that character rather than to
  // its low 16 bits; every value five digits can hold is within U+10FFFF.
  static_assert(99999 <= 0x10FFFF);
  return value;
}

// A decoded value as UTF-16 at `out`: one unit, or the surrogate pair of a value
// past 0xFFFF. Returns the units written.
inline size_t PutUnits(uint32_t value, uint16_t* out) {
  if (value <= 0xFFFF) {
    out[0] = static_cast<uint16_t>(value);
    return 1;
  }
  const uint32_t offset = value - 0x10000;
  out[0] = static_cast<uint16_t>(0xD800 + (offset >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 + (offset & 0x3FF));
  return 2;
}

// The character a run of one to eight units stands for, as one or two UTF-16
// units; 0 units when the run is no reference that decodes.
size_t DecodeRun(const Run& run, uint16_t* out) {
  const uint32_t value = RunValue(run);
  return value == 0 ? 0 : PutUnits(value, out);
}

// The value of a unit that is a decimal or hex digit.
inline uint32_t HexValue(uint16_t unit) { return unit < 0x100 ? zrv::kHexDigitValues[unit] : zrv::kNotAHexDigit; }

// What a reference decodes to: its value as RunValue gives it (0 when the "&"
// starts no reference that decodes) and the units it takes after its "&".
struct Decoded {
  uint32_t value;
  size_t taken;
};

#if defined(__SSE2__)

// Weights that turn c decimal digits in lanes 1 to c into their value with one
// multiply-add: row c holds 10^(c-j) in lane j for 1 <= j <= c, 0 elsewhere.
alignas(16) constexpr int16_t kDigitWeights[6][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},     {0, 1, 0, 0, 0, 0, 0, 0},        {0, 10, 1, 0, 0, 0, 0, 0},
    {0, 100, 10, 1, 0, 0, 0, 0},  {0, 1000, 100, 10, 1, 0, 0, 0},  {0, 10000, 1000, 100, 10, 1, 0, 0},
};

// Decodes a reference from the eight units after its "&", in `v`, and the ninth,
// as ReadRun and RunValue do, for a text with at least nine units after the
// "&": the ";" found by a compare, a name's key packed from the same vector,
// decimal digits weighed in one multiply-add. The units of `v` past the run may
// be anything.
inline Decoded DecodeEightUnitsSse2(__m128i v, uint16_t ninth) {
  const auto semicolons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x3B))));
  size_t length = 8;
  if (semicolons != 0) {
    length = static_cast<size_t>(__builtin_ctz(semicolons)) / 2;
    if (length == 0) return {0, 0};
  } else if (ninth != u';') {
    return {0, 0};  // nine units or more: too long for any reference
  }
  // With nine units after the "&", a run of one to eight always ends at a ";".
  const size_t taken = length + 1;
  const auto first = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
  if (first != u'#') {
    // Packing saturates: units of 1 to 0xFF keep their byte, larger ones become
    // 0xFF and "negative" ones 0, neither of which a name holds; so only a run of
    // a name's own units packs to its key at its length.
    uint64_t packed;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&packed), _mm_packus_epi16(v, v));
    const uint64_t key = length == 8 ? packed : packed & ((uint64_t{1} << (8 * length)) - 1);
    const size_t slot = SlotOf(key);
    if (kNameSlots.key[slot] != key || kNameSlots.length[slot] != length) return {0, 0};
    return {kNameSlots.code[slot], taken};
  }
  if (length > 6) return {0, 0};
  uint32_t value = 0;
  size_t stop;  // where the digits end
  if (length >= 2 && _mm_extract_epi16(v, 1) == u'x') {
    // Hex references are rare; at most four digits, read one by one.
    uint16_t run[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run), v);
    for (stop = 2; stop < length; ++stop) {
      const uint32_t digit = HexValue(run[stop]);
      if (digit >= 16) break;
      value = value * 16 + digit;
    }
  } else {
    const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(u'0'));
    const __m128i digits = _mm_and_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(-1)), _mm_cmplt_epi16(d, _mm_set1_epi16(10)));
    // Lanes 1 to 7 at bits 0 to 13, two bits a lane; the bits above are clear, so
    // the count stops by lane 7 at the latest.
    const unsigned lanes = (static_cast<unsigned>(_mm_movemask_epi8(digits)) >> 2) & 0x3FFFu;
    size_t count = static_cast<size_t>(__builtin_ctz(~lanes)) / 2;
    if (count > length - 1) count = length - 1;  // only the run's units count
    stop = 1 + count;
    __m128i sums = _mm_madd_epi16(d, _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitWeights[count])));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    value = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
  }
  // A "-" where the digits end spoils the number; any other unit ends it, and the
  // rest of the run goes with the reference. The stop is within the run's six
  // units, so within `v`.
  const auto minus = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'-'))));
  if (stop < length && (minus >> (2 * stop) & 1u) != 0) return {0, 0};
  return {value, value == 0 ? 0 : taken};
}

// Decodes the reference whose "&" is at `amp` in UTF-16 units, with at least nine
// units after it, from one load of the eight units after the "&".
inline Decoded DecodeReferenceSse2(const unsigned char* units, size_t amp) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * (amp + 1)));
  return DecodeEightUnitsSse2(v, UnitAt(units, amp + 9));
}

#endif  // __SSE2__

// ---------------------------------------------------------------------------------
// Reading UTF-8 in place.
//
// Text tagged UTF-8 (or ASCII) is what the codecs meet most, and converting it to
// UTF-16 and the result back costs more than the codecs' own work. So both read
// such text straight from its stored bytes and write UTF-8 into a block of their
// own, which becomes the result with the host's one copy. The result must be the
// very one the UTF-16 form gives after the host's conversions, so the direct pass
// validates the text as it goes and gives up at the first thing whose UTF-16
// outcome it does not reproduce exactly: a sequence that is not well-formed
// (which the host's conversion would replace by its own rule), a reference that
// decodes to a surrogate without its other half, a byte beyond ASCII in text
// tagged ASCII. Then it drops what it wrote and the UTF-16 form runs as it always
// has. The limits of the UTF-16 form (the builder's 0x7FFFFFF0 bytes, the host's
// conversions) are beyond what the direct pass takes on: input and output below
// kInPlaceLimit bytes, past which it gives up too. The limit is 16 MiB short of
// 1 GiB, so that the UTF-16 forms of both, at most twice as long, stay below the
// builder's limit with room to spare: every text the direct pass finishes, the
// UTF-16 form finishes too. (At 256 MiB, as it once was, the largest inputs took
// the UTF-16 form and cost four times as much per byte.)

constexpr size_t kInPlaceLimit = (size_t{1} << 30) - (size_t{1} << 24);

// The stored bytes of a string the codecs may read in place.
struct InPlaceText {
  const unsigned char* bytes = nullptr;
  size_t count = 0;
  bool asciiOnly = false;  // tagged ASCII: any byte of 0x80 or more is the host's to convert
  bool ok = false;
};

InPlaceText ReadInPlace(REALstringStruct* s) {
  // A host without the conversion gives nil through the UTF-16 form; so must
  // this one.
  if (s == nullptr || !HostConvertsStrings()) return {};
  const uint32_t encoding = REALGetStringEncoding(s);
  if (encoding != EncodingUTF8 && encoding != EncodingASCII) return {};
  const StoredBytes stored = ReadStoredBytes(s);
  if (static_cast<size_t>(stored.length) >= kInPlaceLimit) return {};
  return {stored.data, static_cast<size_t>(stored.length), encoding == EncodingASCII, true};
}

// What a direct pass gives: its result (nil included), or the word that the
// UTF-16 form must give it instead.
struct InPlaceResult {
  REALstringStruct* string;
  bool handOver;
};
constexpr InPlaceResult kHandOver = {nullptr, true};

// The length of the well-formed UTF-8 sequence at `p`, whose first byte is 0x80 or
// more, with `available` bytes from `p` on, and its code point; 0 when the
// sequence is not well-formed as the host reads UTF-8: a stray continuation byte,
// a lead byte that starts nothing, a sequence cut short, an overlong form, a
// surrogate, a value past U+10FFFF.
inline size_t ReadSequence(const unsigned char* p, size_t available, uint32_t& code) {
  const uint32_t lead = p[0];
  const auto continues = [p](size_t k) { return (p[k] & 0xC0) == 0x80; };
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) {
    if (available < 2 || !continues(1)) return 0;
    code = (lead & 0x1F) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (lead < 0xF0) {
    if (available < 3 || !continues(1) || !continues(2)) return 0;
    code = (lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return 3;
  }
  if (lead < 0xF5) {
    if (available < 4 || !continues(1) || !continues(2) || !continues(3)) return 0;
    code = (lead & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    if (code < 0x10000 || code > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// A block the direct passes write their bytes into, pinned while they write and
// handed to the host as a UTF-8 string at the end. `end` stops short of the
// block's size by kOverrun, the most a 16-byte move writes past what it keeps.
class ByteBlock {
 public:
  static constexpr size_t kOverrun = 16;

  // A block of `size` bytes with room set aside for `reserve`; false when memory
  // is short.
  bool Start(size_t size, size_t reserve) {
    block_.reset(NewHandleReserving(static_cast<int32_t>(size), static_cast<int32_t>(reserve)));
    if (block_.get() == nullptr) return false;
    size_ = size;
    Pin();
    return true;
  }
  ~ByteBlock() {
    if (block_.get() != nullptr) HUnlock(block_.get());
  }

  unsigned char* base() const { return base_; }
  unsigned char* end() const { return base_ + size_ - kOverrun; }
  size_t size() const { return size_; }

  // Resizes the block to `size` bytes, keeping what it holds; false, with the
  // block released, when memory is short.
  bool Resize(size_t size) {
    HUnlock(block_.get());
    SetHandleSize(block_.get(), static_cast<int32_t>(size));
    if (static_cast<size_t>(GetHandleSize(block_.get())) != size) {
      block_.reset();
      return false;
    }
    size_ = size;
    Pin();
    return true;
  }

  // The first `used` bytes as a UTF-8 host string, nil for none; the block goes.
  REALstringStruct* Finish(size_t used) {
    HUnlock(block_.get());
    return BuildResultFromBlock(block_.release(), static_cast<int32_t>(used), EncodingUTF8);
  }

 private:
  void Pin() {
    HLock(block_.get());
    base_ = reinterpret_cast<unsigned char*>(*block_.get());
  }

  ScopedHandle block_;
  unsigned char* base_ = nullptr;
  size_t size_ = 0;
};

// Writes the text for a code point at `out`, which has room for 32 bytes; returns
// the cursor past it. A code point past 0xFFFF is written as the references of
// its two surrogates.
inline unsigned char* EncodeCodePoint(uint32_t code, unsigned char* out) {
  if (code < kNumberedFrom) {
    std::memcpy(out, kByteTexts.bytes[code], kUnitTextUnits);
    return out + kByteTexts.bytes[code][kLengthSlot];
  }
  if (code <= 0xFFFF) {
    WriteFiveDigitReferenceBytes(code, out);
    return out + 8;
  }
  const uint32_t offset = code - 0x10000;
  WriteFiveDigitReferenceBytes(0xD800 + (offset >> 10), out);
  WriteFiveDigitReferenceBytes(0xDC00 + (offset & 0x3FF), out + 8);
  return out + 16;
}

// Encodes the character that starts at `p` (any byte), with `available` bytes from
// `p` on, at `out`, which has room for 32 bytes; returns the bytes read, 0 for a
// sequence that is not well-formed. A character outside the Basic Multilingual
// Plane becomes the two references of its surrogates, as the UTF-16 form writes it.
inline size_t EncodeCharacter(const unsigned char* p, size_t available, unsigned char*& out) {
  uint32_t code = p[0];
  size_t length = 1;
  if (code >= 0x80) {
    length = ReadSequence(p, available, code);
    if (length == 0) return 0;
  }
  out = EncodeCodePoint(code, out);
  return length;
}

// Copies the sixteen bytes at `p` to `out` and returns the mask of those that do
// not pass unchanged (bit k for byte k): the bytes before the lowest bit set are
// the plain text the copy keeps.
inline unsigned CopySixteenFindStops(const unsigned char* p, unsigned char* out) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  return static_cast<unsigned>(_mm_movemask_epi8(SpecialBytes(v)));
#else
  std::memcpy(out, p, 16);
  unsigned stops = 0;
  for (unsigned k = 0; k < 16; ++k) stops |= static_cast<unsigned>(p[k] >= 0x80 || !kPlainAscii[p[k]]) << k;
  return stops;
#endif
}

// Room the encoder keeps ahead of its cursor for one step of its mixed-text
// loop: fifteen plain bytes and one character, which may write sixteen bytes
// and a 16-byte move's overrun; and more than the scans need to make progress.
constexpr size_t kEncodeStepRoom = 16 + 16 + 16;
// No byte of input gives more than six bytes of output ("&quot;"; two bytes give
// at most "&thetasym;", three "&#65535;" and four two five-digit references).
constexpr size_t kMostOutputPerByte = 6;

// The references of the two surrogates of every character past 0xFFFF, as
// eight bytes each ("&#55296;" to "&#57343;"): a character past 0xFFFF is two
// 8-byte moves.
struct SurrogateTexts {
  unsigned char bytes[0x800][8];
};

constexpr SurrogateTexts MakeSurrogateTexts() {
  SurrogateTexts texts{};
  for (uint32_t k = 0; k < 0x800; ++k) {
    unsigned char* text = texts.bytes[k];
    uint32_t value = 0xD800 + k;
    text[0] = '&';
    text[1] = '#';
    for (size_t d = 6; d > 1; --d) {
      text[d] = static_cast<unsigned char>('0' + value % 10);
      value /= 10;
    }
    text[7] = ';';
  }
  return texts;
}
constexpr SurrogateTexts kSurrogateTexts = MakeSurrogateTexts();
static_assert(kSurrogateTexts.bytes[0x3D][2] == '5' && kSurrogateTexts.bytes[0x3D][6] == '7' &&
              kSurrogateTexts.bytes[0x7FF][6] == '3');

#if defined(__SSE2__)

// Mixed text a window at a time: the sixteen bytes from a character's start are
// classified at once, and the UTF-16 unit each position would start is taken
// for all sixteen by vector arithmetic. Writing is then a walk over the
// window's stops (the specials and the characters beyond ASCII), each a 16-byte
// move of the plain bytes before it and the table's text of its unit: no
// character is decoded on its own, and no branch follows its length.

// The bytes, from the start of a window, a window needs readable: the plain
// bytes before a stop are copied with a 16-byte move from anywhere within it.
constexpr size_t kWindowReach = 32;
// The output room a window needs: at most six bytes of output for each of its
// sixteen bytes; the last move's overrun is the block's kOverrun.
constexpr size_t kWindowRoom = 16 * kMostOutputPerByte;

// The unit each of the sixteen positions of `v` would start: an ASCII byte
// itself, the unit of a two- or three-byte form, and
// 0xFFFF for a four-byte lead and for a form below its range (C0, C1, E0
// overlong; compared as signed, so units from 0x8000 get it too, and those go
// the long way anyway).
struct WindowUnitsSse2 {
  [[gnu::always_inline]] static void Units(const unsigned char*, __m128i v, uint16_t* units) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v1 = _mm_srli_si128(v, 1);
    const __m128i v2 = _mm_srli_si128(v, 2);
    const auto decode = [](__m128i b0, __m128i b1, __m128i b2) {
      const __m128i low6 = _mm_set1_epi16(0x3F);
      const __m128i t1 = _mm_and_si128(b1, low6);
      const __m128i t2 = _mm_and_si128(b2, low6);
      const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6), t1);
      // The lead's bits above the unit's sixteen fall out of the lane.
      const __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(t1, 6)), t2);
      const __m128i isThree = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF));
      __m128i unit = _mm_xor_si128(two, _mm_and_si128(_mm_xor_si128(three, two), isThree));
      const __m128i least = _mm_xor_si128(_mm_set1_epi16(0x80), _mm_and_si128(isThree, _mm_set1_epi16(0x880)));
      unit = _mm_or_si128(unit, _mm_cmplt_epi16(unit, least));
      unit = _mm_or_si128(unit, _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xEF)));
      const __m128i isAscii = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
      return _mm_xor_si128(unit, _mm_and_si128(_mm_xor_si128(b0, unit), isAscii));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(units),
                    decode(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(v1, zero), _mm_unpacklo_epi8(v2, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(units + 8),
                    decode(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(v1, zero), _mm_unpackhi_epi8(v2, zero)));
  }
};

// Writes a window of `taken` bytes at `p` whose stops are `items`: the plain
// bytes before each with one move of the window's width `kWidth` (so `p` has
// 2 * kWidth bytes readable, and the output kWidth of overrun), then the text
// of its unit from `units`. `lengths` holds the bytes of the character each
// position starts. False for a character beyond the forms' ranges.
template <size_t kWidth>
[[gnu::always_inline]] inline bool WriteStops(const unsigned char* p, const uint16_t* units,
                                               const unsigned char* lengths, uint64_t items, size_t taken,
                                               unsigned char*& out) {
  unsigned char* cursor = out;
  size_t from = 0;  // the first byte not yet written
  while (items != 0) {
    const size_t k = static_cast<unsigned>(__builtin_ctzll(items));
    items &= items - 1;
    // The plain bytes before the stop; runs longer than 16 are rare in text
    // that has many stops.
    std::memcpy(cursor, p + from, 16);
    for (size_t more = 16; more < kWidth && k - from > more; more += 16) {
      std::memcpy(cursor + more, p + from + more, 16);
    }
    cursor += k - from;
    from = k + lengths[k];
    const uint16_t unit = units[k];
    if (unit < kNumberedFrom) {
      std::memcpy(cursor, kByteTexts.bytes[unit], kUnitTextUnits);
      cursor += kByteTexts.bytes[unit][kLengthSlot];
      continue;
    }
    const unsigned char* c = p + k;
    if (c[0] >= 0xF0) {
      // The structure is known good: what is left is the range.
      const uint32_t code = (c[0] & 0x07u) << 18 | (c[1] & 0x3Fu) << 12 | (c[2] & 0x3Fu) << 6 | (c[3] & 0x3Fu);
      if (c[0] > 0xF4 || code - 0x10000 > 0xFFFFF) return false;
      const uint32_t offset = code - 0x10000;
      std::memcpy(cursor, kSurrogateTexts.bytes[offset >> 10], 8);
      std::memcpy(cursor + 8, kSurrogateTexts.bytes[0x400 + (offset & 0x3FF)], 8);
      cursor += 16;
      continue;
    }
    // From 10000 on, or below the form's range.
    uint32_t code = 0;
    if (ReadSequence(c, 4, code) == 0) return false;
    cursor = EncodeCodePoint(code, cursor);
  }
  std::memcpy(cursor, p + from, 16);
  for (size_t more = 16; more < kWidth && taken - from > more; more += 16) {
    std::memcpy(cursor + more, p + from + more, 16);
  }
  out = cursor + (taken - from);
  return true;
}

// Encodes the characters that lie wholly within the sixteen bytes `v` at `p`
// (kWindowReach bytes readable from `p`, the first at a character's start) at
// `out`, which has kWindowRoom bytes and the block's overrun ahead of it;
// `stops` marks the bytes that are not plain ASCII. Returns the bytes taken
// (13 to 16: a character cut by the window's end is the next window's), or 0
// when the window holds a sequence that is not well-formed as ReadSequence
// reads UTF-8.
//
// The masks check the structure: each lead byte (0xC0 and above) is followed by
// as many continuation bytes as it asks for, and no other byte is one. What
// lies within a sequence is checked where its unit is taken: a two- or
// three-byte form below its range (C0, C1, E0 overlong) is given the unit
// 0xFFFF, as are four-byte leads, so those stops, like every unit from 10000
// on, go the long way, which rejects what is out of range (surrogates, F0 and
// F4 out of range, leads from F5).
template <typename Decode>
[[gnu::always_inline]] inline size_t EncodeWindow(const unsigned char* p, __m128i v, unsigned stops,
                                                   unsigned char*& out) {
  const auto bits = [](__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); };
  const auto all = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  // Bytes compare as signed: 0x80 to 0xFF are the negative ones, in order.
  const unsigned follow = bits(_mm_cmplt_epi8(v, all(0xC0)));  // 0x80-0xBF
  const unsigned leads = bits(v) & ~follow;
  const unsigned fromE0 = bits(_mm_cmpgt_epi8(v, all(0xDF))) & leads;
  const unsigned fromF0 = bits(_mm_cmpgt_epi8(v, all(0xEF))) & leads;
  // Bits past the window belong to a character cut by its end.
  const unsigned expected = leads << 1 | fromE0 << 2 | fromF0 << 3;
  if (((expected ^ follow) & 0xFFFFu) != 0) return 0;
  // A well-formed window holds at most one character cut by its end.
  const unsigned cut = (leads & 0x8000u) | (fromE0 & 0xC000u) | (fromF0 & 0xE000u);
  const auto taken = static_cast<size_t>(__builtin_ctz(cut | 0x10000u));

  // The unit each position would start. Lanes of continuation bytes are never
  // read.
  alignas(32) uint16_t units[16];
  Decode::Units(p, v, units);

  // The bytes each character takes: one for ASCII and one more from C0, from E0
  // and from F0.
  alignas(16) unsigned char lengths[16];
  {
    const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
    __m128i length = _mm_set1_epi8(1);
    length = _mm_sub_epi8(length, _mm_and_si128(_mm_cmpgt_epi8(v, all(0xBF)), high));
    length = _mm_sub_epi8(length, _mm_and_si128(_mm_cmpgt_epi8(v, all(0xDF)), high));
    length = _mm_sub_epi8(length, _mm_and_si128(_mm_cmpgt_epi8(v, all(0xEF)), high));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), length);
  }
  return WriteStops<16>(p, units, lengths, stops & ~follow & ((1u << taken) - 1), taken, out) ? taken : 0;
}

// Where a run of windows stopped: the input read, the output cursor, and whether
// it met a sequence that is not well-formed.
struct WindowsStop {
  size_t read;
  unsigned char* out;
  bool illFormed;
};

// Encodes windows from `i` for as long as kWindowReach bytes are left, `end`
// leaves kWindowRoom, and each window holds a byte that is not plain ASCII.
template <typename Decode>
[[gnu::always_inline]] inline WindowsStop EncodeWindowsLoop(const unsigned char* in, size_t n, size_t i,
                                                             unsigned char* out, unsigned char* end) {
  while (n - i >= kWindowReach && end - out >= static_cast<ptrdiff_t>(kWindowRoom)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(SpecialBytes(v)));
    if (stops == 0) break;
    const size_t taken = EncodeWindow<Decode>(in + i, v, stops, out);
    if (taken == 0) return {i, out, true};
    i += taken;
  }
  return {i, out, false};
}

WindowsStop EncodeWindowsSse2(const unsigned char* in, size_t n, size_t i, unsigned char* out, unsigned char* end) {
  return EncodeWindowsLoop<WindowUnitsSse2>(in, n, i, out, end);
}

#ifdef ZRV_HTML_AVX2
// The units of the sixteen positions from `p` as WindowUnitsSse2 gives them, in
// one 32-byte vector, from bytes read where they stand (18 from `p`), so that
// positions near the end see the bytes after them.
[[gnu::target("avx2")]] inline __m256i WidenAvx2(const unsigned char* q) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}

[[gnu::target("avx2")]] inline void WindowUnitsAvx2(const unsigned char* p, uint16_t* units) {
  const __m256i b0 = WidenAvx2(p);
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i t1 = _mm256_and_si256(WidenAvx2(p + 1), low6);
  const __m256i t2 = _mm256_and_si256(WidenAvx2(p + 2), low6);
  const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), t1);
  const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(t1, 6)), t2);
  const __m256i isThree = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF));
  __m256i unit = _mm256_blendv_epi8(two, three, isThree);
  const __m256i least = _mm256_blendv_epi8(_mm256_set1_epi16(0x80), _mm256_set1_epi16(0x800), isThree);
  unit = _mm256_or_si256(unit, _mm256_cmpgt_epi16(least, unit));
  unit = _mm256_or_si256(unit, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xEF)));
  unit = _mm256_blendv_epi8(unit, b0, _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0));
  _mm256_store_si256(reinterpret_cast<__m256i*>(units), unit);
}

// Windows of 32 bytes: half the steps, and half the loop exits the stops'
// count makes the processor guess, per byte.
constexpr size_t kWideReach = 64;
// Six bytes of output a byte at most, and the plain moves' overrun past the
// block's own.
constexpr size_t kWideRoom = 32 * kMostOutputPerByte + 32 - ByteBlock::kOverrun;

[[gnu::target("avx2")]] inline uint32_t BitsAvx2(__m256i lanes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}

// The bytes of the character each of the 32 positions of `v` starts, at
// `lengths`: one for ASCII and one more from C0, from E0 and from F0.
[[gnu::target("avx2")]] inline void LengthsAvx2(__m256i v, unsigned char* lengths) {
  const __m256i high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);
  const __m256i fromC0 = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xBF))), high);
  const __m256i fromE0 = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xDF))), high);
  const __m256i fromF0 = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xEF))), high);
  __m256i length = _mm256_sub_epi8(_mm256_set1_epi8(1), fromC0);
  length = _mm256_sub_epi8(_mm256_sub_epi8(length, fromE0), fromF0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), length);
}

// EncodeWindow for the 32 bytes `v` at `p`, with kWideReach bytes readable and
// kWideRoom of room; returns the bytes taken (29 to 32) or 0.
[[gnu::target("avx2")]] inline size_t EncodeWideWindowAvx2(const unsigned char* p, __m256i v, uint32_t stops,
                                                           unsigned char*& out) {
  // Bytes compare as signed: 0x80 to 0xFF are the negative ones, in order.
  const uint32_t follow = BitsAvx2(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), v));  // 0x80-0xBF
  const uint32_t leads = BitsAvx2(v) & ~follow;
  const uint32_t fromE0 = BitsAvx2(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xDF)))) & leads;
  const uint32_t fromF0 = BitsAvx2(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(0xEF)))) & leads;
  const uint64_t expected = uint64_t{leads} << 1 | uint64_t{fromE0} << 2 | uint64_t{fromF0} << 3;
  if (static_cast<uint32_t>(expected ^ follow) != 0) return 0;
  const uint32_t cut = (leads & 0x80000000u) | (fromE0 & 0xC0000000u) | (fromF0 & 0xE0000000u);
  const auto taken = static_cast<size_t>(__builtin_ctzll(uint64_t{cut} | uint64_t{1} << 32));
  alignas(32) uint16_t units[32];
  WindowUnitsAvx2(p, units);
  WindowUnitsAvx2(p + 16, units + 16);
  alignas(32) unsigned char lengths[32];
  LengthsAvx2(v, lengths);
  const uint64_t items = stops & ~follow & ((uint64_t{1} << taken) - 1);
  return WriteStops<32>(p, units, lengths, items, taken, out) ? taken : 0;
}

// Windows of 64 bytes, from two 32-byte vectors: the stops' loop, whose exit
// the processor cannot foresee, is left half as often again.
constexpr size_t kWidestReach = 128;
constexpr size_t kWidestRoom = 64 * kMostOutputPerByte + 64 - ByteBlock::kOverrun;

// EncodeWindow for the 64 bytes `v0` and `v1` at `p`, with kWidestReach bytes
// readable and kWidestRoom of room; returns the bytes taken (61 to 64) or 0.
[[gnu::target("avx2")]] inline size_t EncodeWidestWindowAvx2(const unsigned char* p, __m256i v0, __m256i v1,
                                                             uint64_t stops, unsigned char*& out) {
  const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i df = _mm256_set1_epi8(static_cast<char>(0xDF));
  const __m256i ef = _mm256_set1_epi8(static_cast<char>(0xEF));
  const auto both = [](uint32_t low, uint32_t high) { return uint64_t{low} | uint64_t{high} << 32; };
  const uint64_t follow = both(BitsAvx2(_mm256_cmpgt_epi8(c0, v0)), BitsAvx2(_mm256_cmpgt_epi8(c0, v1)));
  const uint64_t leads = both(BitsAvx2(v0), BitsAvx2(v1)) & ~follow;
  const uint64_t fromE0 = both(BitsAvx2(_mm256_cmpgt_epi8(v0, df)), BitsAvx2(_mm256_cmpgt_epi8(v1, df))) & leads;
  const uint64_t fromF0 = both(BitsAvx2(_mm256_cmpgt_epi8(v0, ef)), BitsAvx2(_mm256_cmpgt_epi8(v1, ef))) & leads;
  // Bits past the window fall out of the word: they belong to a character cut
  // by its end, which the next window checks.
  const uint64_t expected = leads << 1 | fromE0 << 2 | fromF0 << 3;
  if ((expected ^ follow) != 0) return 0;
  const uint64_t cut = (leads & uint64_t{1} << 63) | (fromE0 & uint64_t{3} << 62) | (fromF0 & uint64_t{7} << 61);
  const size_t taken = cut != 0 ? static_cast<unsigned>(__builtin_ctzll(cut)) : 64;
  alignas(32) uint16_t units[64];
  for (size_t k = 0; k < 64; k += 16) WindowUnitsAvx2(p + k, units + k);
  alignas(32) unsigned char lengths[64];
  LengthsAvx2(v0, lengths);
  LengthsAvx2(v1, lengths + 32);
  const uint64_t items = stops & ~follow & (~uint64_t{0} >> (64 - taken));
  return WriteStops<64>(p, units, lengths, items, taken, out) ? taken : 0;
}

struct WindowUnitsFromMemoryAvx2 {
  [[gnu::target("avx2")]] static void Units(const unsigned char* p, __m128i, uint16_t* units) {
    WindowUnitsAvx2(p, units);
  }
};

[[gnu::target("avx2")]] WindowsStop EncodeWindowsAvx2(const unsigned char* in, size_t n, size_t i,
                                                      unsigned char* out, unsigned char* end) {
  while (n - i >= kWidestReach && end - out >= static_cast<ptrdiff_t>(kWidestRoom)) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    const uint64_t stops = uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v0)))} |
                           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v1)))} << 32;
    // Thirty-two plain bytes: a stretch worth a scan, as for the narrower windows.
    if (static_cast<uint32_t>(stops) == 0) return {i, out, false};
    const size_t taken = EncodeWidestWindowAvx2(in + i, v0, v1, stops, out);
    if (taken == 0) return {i, out, true};
    i += taken;
  }
  while (n - i >= kWideReach && end - out >= static_cast<ptrdiff_t>(kWideRoom)) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto stops = static_cast<uint32_t>(_mm256_movemask_epi8(SpecialBytesAvx2(v)));
    if (stops == 0) return {i, out, false};
    const size_t taken = EncodeWideWindowAvx2(in + i, v, stops, out);
    if (taken == 0) return {i, out, true};
    i += taken;
  }
  return EncodeWindowsLoop<WindowUnitsFromMemoryAvx2>(in, n, i, out, end);
}
#endif

// The window loop for the process's CPU level; null at the scalar level, where
// the text goes a character at a time.
using WindowsKernel = WindowsStop (*)(const unsigned char*, size_t, size_t, unsigned char*, unsigned char*);
WindowsKernel ActiveWindows() {
#ifdef ZRV_HTML_AVX2
  if (!baselineOnly && zrv::AtLeast(zrv::CpuLevel::kAvx2)) return EncodeWindowsAvx2;
#endif
  if (zrv::AtLeast(zrv::CpuLevel::kSse2)) return EncodeWindowsSse2;
  return nullptr;
}

#endif  // __SSE2__

InPlaceResult EncodeInPlace(const unsigned char* in, size_t n, bool asciiOnly) {
  if (n == 0) return {nullptr, false};  // as the UTF-16 form: no units, nil
  // A first block of the input's size and a margin holds markup and plain text;
  // text that references lengthen grows it by half at a time. Room up to the
  // longest output this input can give is set aside at once, as address space
  // only, so no growth moves the block.
  const size_t slack = kEncodeStepRoom + ByteBlock::kOverrun;
  const size_t bound = std::min(kMostOutputPerByte * n, kInPlaceLimit) + slack;
  ByteBlock block;
  if (!block.Start(std::min(n + n / 8 + 4096 + slack, bound), bound)) return {nullptr, false};
  unsigned char* out = block.base();
  unsigned char* end = block.end();
  size_t i = 0;
  // Only a mark in the first character is skipped, U+FEFF or U+FFFE; in text
  // tagged ASCII those bytes are no mark but the host's to replace.
  if (!asciiOnly && n >= 3 && in[0] == 0xEF && ((in[1] == 0xBB && in[2] == 0xBF) || (in[1] == 0xBF && in[2] == 0xBE))) i = 3;
  const Scans& scans = ActiveScans();
#if defined(__SSE2__)
  // The windows are vector code: at the scalar level the text goes a character
  // at a time.
  const WindowsKernel windows = ActiveWindows();
#endif
  while (i < n) {
    if (end - out < static_cast<ptrdiff_t>(kEncodeStepRoom)) {
      const auto used = static_cast<size_t>(out - block.base());
      // At the bound the output has passed kInPlaceLimit: the UTF-16 form's own
      // limits decide what such a text gives.
      if (block.size() >= bound) return kHandOver;
      if (!block.Resize(std::min(std::max(block.size() + block.size() / 2, used + slack + 4096), bound))) {
        return {nullptr, false};
      }
      out = block.base() + used;
      end = block.end();
    }
    const EncodeBytesStop stop = scans.encodeAsciiBytes(in + i, n - i, out, end);
    i += stop.read;
    out = stop.out;
    if (i == n) break;
    if (in[i] < 0x80) continue;  // the scan stopped for room
    if (asciiOnly) return kHandOver;
    // Text outside ASCII comes in runs, with short ASCII words among them: stay
    // here until a window (or sixteen bytes) of plain ASCII suggests a stretch
    // worth a scan again. The windows take such text while the input and the
    // block leave them their reach and room; what they leave (the last bytes,
    // the room before the block grows) goes a step at a time, each step a
    // stretch of plain bytes copied in one 16-byte move and the one character
    // after it. How long each stretch is follows no pattern in such text, and
    // costs no branch here.
#if defined(__SSE2__)
    if (windows != nullptr) {
      const WindowsStop run = windows(in, n, i, out, end);
      if (run.illFormed) return kHandOver;
      i = run.read;
      out = run.out;
    }
#endif
    while (n - i >= 16 && end - out >= static_cast<ptrdiff_t>(kEncodeStepRoom)) {
      const unsigned stops = CopySixteenFindStops(in + i, out);
      if (stops == 0) break;
      const auto plain = static_cast<size_t>(__builtin_ctz(stops));
      i += plain;
      out += plain;
      const size_t read = EncodeCharacter(in + i, n - i, out);
      if (read == 0) return kHandOver;
      i += read;
    }
    // The last few bytes, one character at a time.
    if (n - i < 16) {
      while (i < n && end - out >= 2 * static_cast<ptrdiff_t>(kUnitTextUnits)) {
        const size_t read = EncodeCharacter(in + i, n - i, out);
        if (read == 0) return kHandOver;
        i += read;
      }
    }
  }
  return {block.Finish(static_cast<size_t>(out - block.base())), false};
}

// A decoded value as UTF-8 at `out`: a unit that is no surrogate, or a character
// past 0xFFFF. Returns the cursor past it.
inline unsigned char* PutUtf8(uint32_t value, unsigned char* out) {
  if (value < 0x80) {
    out[0] = static_cast<unsigned char>(value);
    return out + 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (value >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return out + 2;
  }
  if (value < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (value >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
    return out + 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (value >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
  return out + 4;
}

// Reads the run after the "&" at `amp` of UTF-8 text as ReadRun reads units: each
// character counts as its UTF-16 units, one or two. Sets `bytes` to the bytes
// the run's units take. False when a sequence within it is not well-formed, or
// for any byte of 0x80 or more with `asciiOnly`.
bool ReadRunUtf8(const unsigned char* in, size_t n, size_t amp, bool asciiOnly, Run& run, size_t& bytes) {
  std::memset(run.units, 0, sizeof run.units);
  size_t length = 0;
  size_t at = amp + 1;
  bool closed = false;
  while (length < 9 && at < n) {
    const unsigned char b = in[at];
    if (b == u';') {
      closed = true;
      break;
    }
    if (b < 0x80) {
      run.units[length++] = b;
      ++at;
      continue;
    }
    uint32_t code;
    const size_t read = asciiOnly ? 0 : ReadSequence(in + at, n - at, code);
    if (read == 0) return false;
    at += read;
    length += PutUnits(code, run.units + length);  // at most ten units of sixteen
  }
  run.closed = closed;
  run.length = length > 9 ? 9 : length;
  run.key = length >= 1 && length <= 8 ? PackRun(run.units, length) : 0;
  bytes = at - (amp + 1);
  return true;
}

// Decodes the reference whose "&" is at `amp` of UTF-8 text: its value (0 when it
// does not decode) and the bytes it takes after the "&". False when its run
// holds what ReadRunUtf8 refuses.
inline bool DecodeReferenceUtf8(const unsigned char* in, size_t n, size_t amp, bool asciiOnly, Decoded& decoded) {
#if defined(__SSE2__)
  if (n - amp > 16) {
    // When the nine bytes after the "&" are ASCII (all a run can hold, or the
    // nine that tell it too long), the bytes widened are the units, and the
    // UTF-16 form's decoding applies as it stands. A run that holds other bytes,
    // or is followed by them within nine, is read by ReadRunUtf8.
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + amp + 1));
    if ((static_cast<unsigned>(_mm_movemask_epi8(raw)) & 0x1FFu) == 0) {
      decoded = DecodeEightUnitsSse2(_mm_unpacklo_epi8(raw, _mm_setzero_si128()), in[amp + 9]);
      return true;
    }
  }
#endif
  Run run;
  size_t bytes = 0;
  if (!ReadRunUtf8(in, n, amp, asciiOnly, run, bytes)) return false;
  const uint32_t value = run.length >= 1 && run.length <= 8 ? RunValue(run) : 0;
  decoded = {value, value == 0 ? 0 : bytes + (run.closed ? 1 : 0)};
  return true;
}

inline bool IsHighSurrogate(uint32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }

#if defined(__SSE2__)

// What one call of the decoder has learnt about the references it met. Text holds
// few distinct references and repeats them, so a reference met before is decoded
// from its slot: one hash, one compare, one 4-byte store and a step, the same
// for every name and number, with none of the branches that tell names from
// numbers or count a character's bytes. Only runs of ASCII closed by a ";" within the
// nine bytes after the "&" are kept: what such a run gives depends on its bytes
// alone, never on what follows it or on where the text ends.
//
// A run that decodes to a high surrogate is kept as such, a word to look in the
// second table, which holds whole pairs: sixteen bytes from an "&" that once
// gave a high surrogate and the low one right after it, ending exactly there
// ("&#55357;&#56832;", as the encoder writes a character past 0xFFFF). A run
// that decodes to a low surrogate is not kept: alone, the text goes the UTF-16
// way.
//
// The tables live for one call, on the stack, and are cleared when the first
// reference needs them, so a text without references pays nothing for them.
class ReferenceMemo {
 public:
  struct Slot {
    uint64_t key;        // the run's bytes, those past its length zero
    uint32_t bytes;      // what to write: UTF-8 of the character, or "&"
    uint8_t keyLength;   // the run's length plus one; 0 for an empty slot
    uint8_t outLength;   // bytes of `bytes` that count
    uint8_t advance;     // bytes to step from the "&"; 0 for a high surrogate
    uint8_t unused;
  };
  struct PairSlot {
    __m128i key;  // the pair's sixteen bytes from its "&"; all zero for an empty slot
    uint32_t bytes;
  };

  // The first `length` bytes (0 to 8) of `run` as a key; 9, for a run that no
  // ";" closes within nine bytes, gives a key no slot holds at that length.
  static uint64_t KeyOf(__m128i run, size_t length) {
    uint64_t packed;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&packed), run);
    return packed & kKeyMasks[length];
  }

  // The slot for the run `key` of `length` bytes; the memo is cleared first if
  // this is its first use in the call.
  Slot& SlotFor(uint64_t key, size_t length) {
    Ready();
    return SlotIn(key, length);
  }
  // SlotFor for a memo made ready.
  Slot& SlotIn(uint64_t key, size_t length) {
    // Keys differ in a few bits at one place (a digit, a letter), which one
    // multiply-shift often sends to one slot: two frequent references would then
    // push each other out. Folding the product's high half back in and
    // multiplying again spreads them; the cost lies off the path the next
    // reference waits on.
    uint64_t h = (key ^ length) * 0x9E3779B97F4A7C15u;
    h = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15u;
    return slots_[h >> (64 - kSlotBits)];
  }
  static bool Holds(const Slot& slot, uint64_t key, size_t length) {
    return ((slot.key ^ key) | (slot.keyLength ^ (length + 1))) == 0;
  }

  // Keeps what the run gives. Nothing is kept for a low surrogate: after its
  // high half the pair is kept as one, and alone it sends the text the UTF-16
  // way.
  static void Fill(Slot& slot, uint64_t key, size_t length, const Decoded& decoded) {
    const uint32_t value = decoded.value;
    if (IsLowSurrogate(value)) return;
    unsigned char bytes[4] = {'&', 0, 0, 0};
    size_t outLength = 1;
    size_t advance = 1;
    if (IsHighSurrogate(value)) {
      advance = 0;
    } else if (value != 0) {
      outLength = static_cast<size_t>(PutUtf8(value, bytes) - bytes);
      advance = 1 + decoded.taken;
    }
    slot.key = key;
    std::memcpy(&slot.bytes, bytes, 4);
    slot.keyLength = static_cast<uint8_t>(length + 1);
    slot.outLength = static_cast<uint8_t>(outLength);
    slot.advance = static_cast<uint8_t>(advance);
  }

  // The slot for the sixteen bytes `pair` from an "&".
  PairSlot& PairFor(__m128i pair) {
    Ready();
    return PairIn(pair);
  }
  // PairFor for a memo made ready.
  PairSlot& PairIn(__m128i pair) {
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), pair);
    return pairs_[((halves[0] ^ halves[1]) * 0x9E3779B97F4A7C15u) >> (64 - kPairBits)];
  }
  static bool Holds(const PairSlot& slot, __m128i pair) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(slot.key, pair)) == 0xFFFF;
  }

  // Clears the memo if this is its first use in the call.
  void Ready() {
    if (ready_) return;
    std::memset(slots_, 0, sizeof slots_);
    std::memset(static_cast<void*>(pairs_), 0, sizeof pairs_);
    ready_ = true;
  }

 private:
  static constexpr int kSlotBits = 8;
  static constexpr int kPairBits = 6;
  static constexpr uint64_t kKeyMasks[10] = {
      0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~uint64_t{0}, ~uint64_t{0},
  };

  bool ready_ = false;
  Slot slots_[size_t{1} << kSlotBits];
  PairSlot pairs_[size_t{1} << kPairBits];
};
static_assert(sizeof(ReferenceMemo::Slot) == 16);

// Bytes after an "&" in which a step of DecodeChain looks for the stops.
constexpr size_t kChainWindow = 32;
// Bytes from an "&" that a step may read: the "&", the window, and a 32-byte
// move that starts up to 16 bytes after the "&" (past a pair of references).
constexpr size_t kChainReach = 16 + 32;

// Decodes references the memo knows, and the short text between them, from the
// "&" at `at`, with kChainReach bytes or more from it on; returns where it
// stopped: `at` itself when the memo does not know that reference, else the next
// "&" it does not know or that stands too near the end for a window, a byte of
// 0x80 or more, or text too long for a step. Only references that leave no high
// surrogate waiting are decoded here.
//
// Each step reads the 32 bytes after an "&" once. The ";" among them gives the
// reference's end, and the first "&" or byte of 0x80 or more past it the end
// of the text that follows, which a 32-byte move copies whatever its length: so
// the step waits on one load and a few bit operations, and the text's length,
// which follows no pattern, costs no branch. The output never runs ahead of the
// input, so the move stays within the block while its source stays within the
// input.
inline size_t DecodeChain(const unsigned char* in, size_t n, size_t at, ReferenceMemo& memo, unsigned char*& out) {
  unsigned char* put = out;
  // The step moves a pointer, which the next step's loads take as it stands.
  const unsigned char* amp = in + at;
  const unsigned char* const last = in + (n - kChainReach);  // the last "&" a step may read from
  memo.Ready();
  while (amp <= last) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amp + 1));
    const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amp + 17));
    // The run up to the first ";", or a length of 9 when none closes it within
    // nine bytes, which no slot holds. A slot that holds the run's bytes is one
    // of an ASCII run: so a hit needs no test of its own for either.
    const auto semicolons = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(0x3B))));
    const auto length = static_cast<size_t>(__builtin_ctzll(semicolons | 0x200u));
    const uint64_t key = ReferenceMemo::KeyOf(raw, length);
    const ReferenceMemo::Slot& slot = memo.SlotIn(key, length);
    if (!ReferenceMemo::Holds(slot, key, length)) break;
    const __m128i ampersands = _mm_set1_epi8(0x26);
    const uint64_t stops =
        uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(raw, ampersands), raw)))} |
        uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(far, ampersands), far)))} << 16;
    // The stops the text after the reference may end at, and where that text
    // starts (both from the byte after the "&"). For a reference, the bits up to
    // its ";", which a hit puts within nine bytes, are cleared by the mask of the
    // lowest bit set and those below it, which waits on nothing but the compare.
    // (The masks are 64-bit for counts that need no extension.)
    uint64_t ahead;
    size_t from;
    if (slot.advance > 1) {
      std::memcpy(put, &slot.bytes, 4);
      put += slot.outLength;
      ahead = stops & ~(semicolons ^ (semicolons - 1));
      from = length + 1;
    } else if (slot.advance == 1) {
      *put++ = u'&';  // no reference: its run is text
      ahead = stops;
      from = 0;
    } else {
      const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amp));
      const ReferenceMemo::PairSlot& pairSlot = memo.PairIn(pair);
      if (!ReferenceMemo::Holds(pairSlot, pair)) break;
      std::memcpy(put, &pairSlot.bytes, 4);
      put += 4;
      ahead = stops & ~uint64_t{0x7FFF};
      from = 15;
    }
    const unsigned char* text = amp + 1 + from;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(put), _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(put + 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)));
    if (ahead == 0) {
      // No stop within the window: a long stretch, for the scan.
      put += kChainWindow - from;
      amp += 1 + kChainWindow;
      break;
    }
    const auto stop = static_cast<size_t>(__builtin_ctzll(ahead));
    put += stop - from;
    amp += 1 + stop;
    if (*amp != u'&') break;
  }
  out = put;
  return static_cast<size_t>(amp - in);
}

#endif  // __SSE2__

InPlaceResult DecodeInPlace(const unsigned char* in, size_t n, bool asciiOnly) {
  if (n == 0) return {nullptr, false};
  // The output is never longer than the input: a decoded reference takes at
  // least as many bytes as its character's UTF-8 form (three for "&lt", seven
  // for the five digits of a character past 0xFFFF, fourteen for a pair of
  // surrogate references). So one block of the input's size holds it, and every
  // store up to the input's end stays within it.
  ByteBlock block;
  if (!block.Start(n + ByteBlock::kOverrun, n + ByteBlock::kOverrun)) return {nullptr, false};
  unsigned char* out = block.base();
  // A high surrogate decoded and waiting for its low half: the UTF-16 form joins
  // the two only when the very next unit is that half. `highAt` is its "&".
  uint32_t high = 0;
  [[maybe_unused]] size_t highAt = 0;
#if defined(__SSE2__)
  ReferenceMemo memo;
#endif
  const Scans& scans = ActiveScans();
  size_t i = 0;
  while (i < n) {
    if (in[i] != u'&') {
      if (high != 0) return kHandOver;
#if defined(__SSE2__)
      // Text between references is often short: sixteen bytes before a scan.
      if (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const auto stops =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x26)), v)));
        const size_t copied = stops != 0 ? static_cast<size_t>(__builtin_ctz(stops)) : 16;
        out += copied;
        i += copied;
      }
      if (i == n) break;
      if (in[i] != u'&' && in[i] < 0x80)
#endif
      {
        const size_t copied = scans.copyBytesUpToStop(in + i, n - i, out);
        out += copied;
        i += copied;
        if (i == n) break;
      }
      if (in[i] >= 0x80) {
        uint32_t code;
        const size_t read = asciiOnly ? 0 : ReadSequence(in + i, n - i, code);
        if (read == 0) return kHandOver;
        std::memcpy(out, in + i, read);
        out += read;
        i += read;
        continue;
      }
    }
#if defined(__SSE2__)
    if (high == 0 && n - i >= kChainReach) {
      const size_t reached = DecodeChain(in, n, i, memo, out);
      // No step taken: the reference at `i` is one the memo does not know.
      if (reached != i) {
        i = reached;
        continue;
      }
    }
#endif
    const size_t amp = i;
    Decoded decoded{};
    bool known = false;
#if defined(__SSE2__)
    if (n - amp > 16) {
      const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + amp + 1));
      const auto semicolons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_set1_epi8(0x3B))));
      const auto beyond = static_cast<unsigned>(_mm_movemask_epi8(raw));
      // The run ends at a ";" within nine bytes and is ASCII up to it: one the
      // memo keeps. (Bytes past the ";" may be anything; they are no part of it.)
      const unsigned closing = semicolons & 0x1FFu;
      if (closing != 0 && (beyond & ((closing & (0u - closing)) - 1)) == 0) {
        const auto length = static_cast<size_t>(__builtin_ctz(closing));
        const uint64_t key = ReferenceMemo::KeyOf(raw, length);
        ReferenceMemo::Slot& slot = memo.SlotFor(key, length);
        if (ReferenceMemo::Holds(slot, key, length) && high == 0) {
          // The step is taken from the ";" found here, not from the slot: the
          // next reference's load then waits on no load of the memo, and the
          // branch on the slot's kind, which text makes predictable, stands in
          // for the dependence.
          if (slot.advance > 1) {
            std::memcpy(out, &slot.bytes, 4);
            out += slot.outLength;
            i = amp + length + 2;
            continue;
          }
          if (slot.advance == 1) {
            *out++ = u'&';
            i = amp + 1;
            continue;
          }
          // A high surrogate: the pair it starts may be one met before.
          const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + amp));
          const ReferenceMemo::PairSlot& pairSlot = memo.PairFor(pair);
          if (ReferenceMemo::Holds(pairSlot, pair)) {
            std::memcpy(out, &pairSlot.bytes, 4);
            out += 4;
            i = amp + 16;
            continue;
          }
        }
        // The run's bytes widened are its units; what lies past the ";" does
        // not count.
        decoded = DecodeEightUnitsSse2(_mm_unpacklo_epi8(raw, _mm_setzero_si128()), in[amp + 9]);
        ReferenceMemo::Fill(slot, key, length, decoded);
        known = true;
      }
    }
#endif
    if (!known && !DecodeReferenceUtf8(in, n, amp, asciiOnly, decoded)) return kHandOver;
    if (decoded.value == 0) {
      // Not a reference: the "&" stays, and the run is read again as text.
      if (high != 0) return kHandOver;
      *out++ = u'&';
      i = amp + 1;
      continue;
    }
    i = amp + 1 + decoded.taken;
    const uint32_t value = decoded.value;
    if (value < 0xD800 && high == 0) {
      out = PutUtf8(value, out);
    } else if (high != 0) {
      if (!IsLowSurrogate(value)) return kHandOver;
      const uint32_t joined = 0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00);
#if defined(__SSE2__)
      // A pair of sixteen bytes that ends at its closing ";" gives the same
      // character wherever it stands: keep it.
      if (i == highAt + 16 && in[highAt + 15] == u';') {
        const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + highAt));
        ReferenceMemo::PairSlot& slot = memo.PairFor(pair);
        slot.key = pair;
        PutUtf8(joined, reinterpret_cast<unsigned char*>(&slot.bytes));
      }
#endif
      out = PutUtf8(joined, out);
      high = 0;
    } else if (IsHighSurrogate(value)) {
      high = value;
      highAt = amp;
    } else if (IsLowSurrogate(value)) {
      return kHandOver;
    } else {
      out = PutUtf8(value, out);
    }
  }
  if (high != 0) return kHandOver;
  return {block.Finish(static_cast<size_t>(out - block.base())), false};
}

}  // namespace

void UseBaselineHtmlScansForTesting(bool baseline) { baselineOnly = baseline; }

int EscapeCodeRow(uint16_t unit) {
  if (unit >= kIndexedCodes) return -1;
  const uint8_t row = kRowOfCode[unit];
  return row == kNoRow ? -1 : row;
}

int EscapeNameRow(const uint16_t* name, int length) {
  if (length < 1 || length > 8) return -1;
  const uint64_t key = PackRun(name, static_cast<size_t>(length));
  return key == 0 ? -1 : RowOfKey(key, static_cast<size_t>(length));
}

namespace {

// The encoder on the host's UTF-16 form of any string.
REALstringStruct* EncodeUnits(REALstringStruct* s) {
  Converted in;
  UnicodeStringHandle builder{};
  if (!ConvertToUnits(s, in, builder)) return nullptr;
  const size_t n = in.count;
  size_t i = 0;
  // Only a mark in the first unit is skipped; one further on is a character.
  if (n > 0) {
    const uint16_t first = UnitAt(in.units, 0);
    if (first == 0xFEFF || first == 0xFFFE) i = 1;
  }
  {
    const Scans& scans = ActiveScans();
    BlockWriter w(builder);
    while (i < n && w.ok()) {
      const EncodeStop stop = scans.encodeAscii(in.units + 2 * i, n - i, w.out(), w.end());
      i += stop.read;
      uint16_t* out = stop.out;
      // Text outside ASCII comes in runs, with short ASCII words and blanks among
      // them: stay here, eight units at a time, until a group of eight plain
      // units suggests a stretch worth a scan again. Each group may write up to
      // sixteen units per unit (the table's moves), so it needs that much room.
      uint16_t* const end = w.end();
      constexpr ptrdiff_t kGroupRoom = 8 * static_cast<ptrdiff_t>(kUnitTextUnits);
      while (n - i >= 8 && end - out >= kGroupRoom) {
        const unsigned char* group = in.units + 2 * i;
        if (EightPlain(group)) break;
#pragma GCC unroll 8
        for (size_t k = 0; k < 8; ++k) out = EncodeAnyUnit(UnitAt(group, k), out);
        i += 8;
      }
      // The last few units of the text, or of the room the block is known to
      // have, one at a time.
      if (n - i < 8 || end - out < kGroupRoom) {
        for (; i < n && end - out >= static_cast<ptrdiff_t>(kUnitTextUnits); ++i) {
          out = EncodeAnyUnit(UnitAt(in.units, i), out);
        }
      }
      w.set_out(out);
      // Close to the end of the room the block is known to have, each addition is
      // weighed on its own, and the one that does not fit grows the block.
      if (i < n && end - out < static_cast<ptrdiff_t>(kTextUnits)) {
        w.Step(UnitAt(in.units, i));
        ++i;
      }
    }
  }
  in.string.reset();  // read to its end: it goes before the result is built
  return Finish(builder);
}

// The decoder on the host's UTF-16 form of any string.
REALstringStruct* DecodeUnits(REALstringStruct* s) {
  Converted in;
  UnicodeStringHandle builder{};
  if (!ConvertToUnits(s, in, builder)) return nullptr;
  const size_t n = in.count;
  {
    const Scans& scans = ActiveScans();
    // The output never runs ahead of the input: a decoded reference is at most two
    // units for at least two read. So the block, 2n + 4096 bytes from the start,
    // holds every addition by the builder's rule, vector stores included, and never
    // grows.
    BlockWriter w(builder);
    uint16_t* out = w.out();
    size_t i = w.ok() ? 0 : n;
    while (i < n) {
      // References often follow one another: look at the next unit before
      // starting a scan.
      if (UnitAt(in.units, i) != u'&') {
#if defined(__SSE2__)
        // Text between references is often short: eight units before a scan.
        if (n - i >= 8) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.units + 2 * i));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
          const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x26))));
          const size_t copied = hits != 0 ? static_cast<size_t>(__builtin_ctz(hits)) / 2 : 8;
          out += copied;
          i += copied;
        }
        if (i == n) break;
        if (UnitAt(in.units, i) != u'&')
#endif
        {
          const size_t copied = scans.copyUpToAmpersand(in.units + 2 * i, n - i, out);
          out += copied;
          i += copied;
          if (i == n) break;
        }
      }
      const size_t amp = i;
#if defined(__SSE2__)
      if (n - amp > 9) {
        const Decoded decoded = DecodeReferenceSse2(in.units, amp);
        if (decoded.value == 0) {
          *out++ = u'&';
          i = amp + 1;
        } else {
          out += PutUnits(decoded.value, out);
          i = amp + 1 + decoded.taken;
        }
        continue;
      }
#endif
      Run run;
      ReadRun(in.units, n, amp, run);
      uint16_t decoded[2];
      const size_t count = run.length >= 1 && run.length <= 8 ? DecodeRun(run, decoded) : 0;
      if (count == 0) {
        // Not a reference: the "&" stays, and the run is read again as text.
        *out++ = u'&';
        i = amp + 1;
        continue;
      }
      out[0] = decoded[0];
      if (count == 2) out[1] = decoded[1];
      out += count;
      i = amp + 1 + run.length + (run.closed ? 1 : 0);
    }
    w.set_out(out);
  }
  in.string.reset();  // read to its end: it goes before the result is built
  return Finish(builder);
}

}  // namespace

REALstringStruct* EncodingToHTML(REALstringStruct* s) {
  if (const InPlaceText text = ReadInPlace(s); text.ok) {
    const InPlaceResult direct = EncodeInPlace(text.bytes, text.count, text.asciiOnly);
    if (!direct.handOver) return direct.string;
  }
  return EncodeUnits(s);
}

REALstringStruct* DecodingToHTML(REALstringStruct* s) {
  if (const InPlaceText text = ReadInPlace(s); text.ok) {
    const InPlaceResult direct = DecodeInPlace(text.bytes, text.count, text.asciiOnly);
    if (!direct.handOver) return direct.string;
  }
  return DecodeUnits(s);
}

bool StringIsHTMLready(REALstringStruct* s) {
  if (s == nullptr) return true;
  const uint32_t encoding = REALGetStringEncoding(s);
  if (encoding != EncodingMacRoman && encoding != EncodingWindowsLatin1 && encoding != EncodingASCII &&
      encoding != EncodingUTF8) {
    return false;
  }
  const StoredBytes bytes = ReadStoredBytes(s);
  if (bytes.length <= 0) return true;
  return ActiveScans().bytesReady(bytes.data, static_cast<size_t>(bytes.length));
}
