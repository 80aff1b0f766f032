// The tables the HTML codecs work from, all derived from `escapecodes` (declared
// in html_entities.h): a direct index from unit to row, a hash from name to row,
// and what the encoder writes for each unit, as UTF-16 units and as bytes. Each is
// built at compile time from the one ordered table, so none can drift from it.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITY_TABLE_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITY_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textformat/html_entities.h"

namespace zrv::html {

constexpr size_t kRowCount = static_cast<size_t>(kEscapeCodeCount);

// ---------------------------------------------------------------------------------
// Code to row: a direct index over the codes the table spans (up to "diams").

constexpr uint8_t kNoRow = 0xFF;
constexpr size_t kIndexedCodes = 0x2666 + 1;
extern const std::array<uint8_t, kIndexedCodes> kRowOfCode;

// The ASCII units that the encoder copies as they are: all but the apostrophe and
// the codes of the table (" & < >). The vector scans test the same five units.
extern const std::array<bool, 128> kPlainAscii;

// ---------------------------------------------------------------------------------
// Name to row: one slot per name, found by a hash of the name packed into 64 bits
// (byte k of the key is character k). Names are ASCII letters and digits and at
// most eight long, so the packed form and the length tell the name, and one
// comparison settles a lookup. The multiplier was chosen so that no two names
// share a slot: a lookup never probes further, and a key that is not in its slot
// is no name.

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
extern const NameSlots kNameSlots;

// The row of the name of `length` characters packed as `key`, or -1. A key may
// hold zero bytes within `length` (units the packing could not carry); then no
// name of that length packs to it, since names hold no NUL.
inline int RowOfKey(uint64_t key, size_t length) {
  const size_t slot = SlotOf(key);
  if (kNameSlots.key[slot] != key || kNameSlots.length[slot] != length) return -1;
  return kNameSlots.row[slot];
}

// Packs the first `length` units of a run as a name; 0 when one of them is not
// 1 to 0x7F, which no name holds.
inline uint64_t PackRun(const uint16_t* units, size_t length) {
  uint64_t key = 0;
  for (size_t k = 0; k < length; ++k) {
    if (units[k] == 0 || units[k] > 0x7F) return 0;
    key |= uint64_t{units[k]} << (8 * k);
  }
  return key;
}

// ---------------------------------------------------------------------------------
// What the encoder writes: "&name;" as UTF-16 units for every row, and "&#39;" for
// the apostrophe, each padded to a fixed 16 units so that a reference is stored
// with whole-vector moves and never a loop over its units.

constexpr size_t kTextUnits = 16;  // "&thetasym;" is the longest, at 10 units
constexpr size_t kTextCount = kRowCount + 1;
// The apostrophe is written as its decimal reference, never as the table's "apos",
// which not every reader of HTML knows.
constexpr size_t kApostropheText = kRowCount;

struct ReferenceTexts {
  uint16_t units[kTextCount][kTextUnits];
  uint8_t length[kTextCount];
};
extern const ReferenceTexts kTexts;

// Unit to the text the encoder writes for it, over the codes the table spans:
// a row, the apostrophe's text, or kNoRow (the unit itself below 0x80, a decimal
// reference above).
extern const std::array<uint8_t, kIndexedCodes> kTextOfCode;

// What the encoder writes for every unit below 10000, plain ASCII included, in
// sixteen units, the last of which holds the text's length: so text that mixes
// ASCII, named and numbered characters costs a lookup and two 16-byte moves per
// unit and no branch on its kind. Every unit from 10000 on is a decimal reference
// of exactly five digits, written without a table. The ASCII texts fit in eight
// units, so an ASCII scan stores them as one 16-byte move.
constexpr size_t kNumberedFrom = 10000;
constexpr size_t kUnitTextUnits = 16;
constexpr size_t kLengthSlot = kUnitTextUnits - 1;
static_assert(kIndexedCodes <= kNumberedFrom, "the table's codes lie below the five-digit numbers");
struct UnitTexts {
  uint16_t units[kNumberedFrom][kUnitTextUnits];
};
extern const UnitTexts kUnitTexts;

// The same texts as bytes, for the encoder that writes UTF-8 straight from UTF-8:
// sixteen bytes per code point below 10000, the last holding the length. Every
// text is ASCII, so its bytes are its units narrowed.
struct ByteTexts {
  unsigned char bytes[kNumberedFrom][kUnitTextUnits];
};
extern const ByteTexts kByteTexts;

// The two decimal digits of every value below 100 as two UTF-16 units.
extern const std::array<std::array<uint16_t, 2>, 100> kUnitPairs;

// The references of the two surrogates of every character past 0xFFFF, as
// eight bytes each ("&#55296;" to "&#57343;"): a character past 0xFFFF is two
// 8-byte moves.
struct SurrogateTexts {
  unsigned char bytes[0x800][8];
};
extern const SurrogateTexts kSurrogateTexts;

// ---------------------------------------------------------------------------------
// Small readers over the tables.

// The unit at index `i` of UTF-16 text read in place: the host's converted text
// starts one byte into its buffer, so units are read without assuming any
// alignment.
inline uint16_t UnitAt(const unsigned char* units, size_t i) {
  uint16_t u;
  std::memcpy(&u, units + 2 * i, 2);
  return u;
}

// Whether the encoder copies `unit` as it is.
inline bool IsPlain(uint16_t unit) { return unit < 0x80 && kPlainAscii[unit]; }

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITY_TABLE_H_
