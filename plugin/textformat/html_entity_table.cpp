#include "textformat/html_entity_table.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "textformat/html_entities.h"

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

namespace zrv::html {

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

static_assert(kRowCount < kNoRow, "row indices fit in a byte beside the marker");
static_assert(kIndexedCodes == size_t{escapecodes[kRowCount - 1].code} + 1, "the index spans the table's codes");

constexpr std::array<uint8_t, kIndexedCodes> MakeRowOfCode() {
  std::array<uint8_t, kIndexedCodes> index{};
  for (auto& row : index) row = kNoRow;
  for (size_t i = 0; i < kRowCount; ++i) index[escapecodes[i].code] = static_cast<uint8_t>(i);
  return index;
}
constexpr std::array<uint8_t, kIndexedCodes> kRowOfCode = MakeRowOfCode();
static_assert(kRowOfCode[0x26] == 1 && kRowOfCode[0x2666] == kRowCount - 1 && kRowOfCode[0x41] == kNoRow);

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

constexpr uint64_t PackName(const char* name) {
  uint64_t key = 0;
  for (size_t k = 0; name[k] != '\0'; ++k) key |= uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
  return key;
}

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

constexpr std::array<uint8_t, kIndexedCodes> MakeTextOfCode() {
  std::array<uint8_t, kIndexedCodes> index = kRowOfCode;
  index[0x27] = static_cast<uint8_t>(kApostropheText);
  return index;
}
constexpr std::array<uint8_t, kIndexedCodes> kTextOfCode = MakeTextOfCode();
static_assert(kTextOfCode[0x27] == kApostropheText && kTextOfCode[0x26] == 1 && kTextOfCode[0x41] == kNoRow);

constexpr bool AsciiTextsFitEightUnits() {
  for (size_t u = 0; u < 128; ++u) {
    if (kTextOfCode[u] != kNoRow && kTexts.length[kTextOfCode[u]] > 8) return false;
  }
  return true;
}
static_assert(AsciiTextsFitEightUnits());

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

constexpr ByteTexts MakeByteTexts() {
  ByteTexts texts{};
  for (size_t u = 0; u < kNumberedFrom; ++u) {
    for (size_t k = 0; k < kUnitTextUnits; ++k) texts.bytes[u][k] = static_cast<unsigned char>(kUnitTexts.units[u][k]);
  }
  return texts;
}
alignas(64) constexpr ByteTexts kByteTexts = MakeByteTexts();
static_assert(kByteTexts.bytes[0x3D1][kLengthSlot] == 10 && kByteTexts.bytes[0x3D1][1] == 't');

constexpr std::array<std::array<uint16_t, 2>, 100> MakeUnitPairs() {
  std::array<std::array<uint16_t, 2>, 100> pairs{};
  for (uint32_t v = 0; v < 100; ++v) {
    pairs[v] = {static_cast<uint16_t>(u'0' + v / 10), static_cast<uint16_t>(u'0' + v % 10)};
  }
  return pairs;
}
constexpr std::array<std::array<uint16_t, 2>, 100> kUnitPairs = MakeUnitPairs();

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

}  // namespace zrv::html

int EscapeCodeRow(uint16_t unit) {
  if (unit >= zrv::html::kIndexedCodes) return -1;
  const uint8_t row = zrv::html::kRowOfCode[unit];
  return row == zrv::html::kNoRow ? -1 : row;
}

int EscapeNameRow(const uint16_t* name, int length) {
  if (length < 1 || length > 8) return -1;
  const uint64_t key = zrv::html::PackRun(name, static_cast<size_t>(length));
  return key == 0 ? -1 : zrv::html::RowOfKey(key, static_cast<size_t>(length));
}
