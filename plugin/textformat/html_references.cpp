#include "textformat/html_references.h"

#include <cstddef>
#include <cstdint>

#include "common/digits.h"
#include "textformat/html_entities.h"
#include "textformat/html_entity_table.h"

namespace zrv::html {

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

}  // namespace zrv::html
