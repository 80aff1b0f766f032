// The scans of the HTML codecs, in both unit widths: over UTF-16 units for the
// codecs' UTF-16 way, over bytes for the ways that read UTF-8 in place and for
// StringIsHTMLready. Each has a portable form and vector forms (SSE2, AVX2,
// NEON), one of which is chosen once per process from the CPU level
// (common/cpu_level.h); every form gives the same result.
//
// Units are read in machine order and without assuming any alignment; "plain" is
// what the encoder copies as it is: ASCII other than " & ' < >.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITIES_KERNELS_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITIES_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "textformat/html_references.h"

namespace zrv::html {

// Where an encoding scan over units stopped: units read and the output cursor.
struct EncodeStop {
  size_t read;
  uint16_t* out;
};

// Where an encoding scan over bytes stopped: bytes read and the output cursor.
struct EncodeBytesStop {
  size_t read;
  unsigned char* out;
};

// The room in units that one group of encodeUnitGroups needs ahead of its
// cursor: sixteen units for each of its eight (the table's moves).
constexpr ptrdiff_t kGroupRoom = 8 * static_cast<ptrdiff_t>(kUnitTextUnits);

struct HtmlScanKernels {
  // encodeAscii(in, count, out, end)
  // Encodes the ASCII units from `in` (at most `count`) into [out, end): plain
  // units as they are, the five specials as their references. Stops before the
  // first unit of 0x80 or more, at `count`, or before a unit whose output would
  // pass `end` (`out` may start past `end`, after a reference that fitted the
  // block exactly). Vector stores stay within [out, end).
  EncodeStop (*encodeAscii)(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end);

  // encodeUnitGroups(in, count, out, end)
  // Encodes groups of eight units from `in` (whole groups among `count`), each
  // unit as EncodeAnyUnit writes it, while [out, end) has kGroupRoom units of
  // room; stops before the first group whose eight units are all plain.
  EncodeStop (*encodeUnitGroups)(const unsigned char* in, size_t count, uint16_t* out, uint16_t* end);

  // copyUpToAmpersand(in, count, out)
  // Copies units up to the first "&" (at most `count`) to `out`, which has room
  // for `count` units; returns how many it copied.
  size_t (*copyUpToAmpersand)(const unsigned char* in, size_t count, uint16_t* out);

  // decodeUnits(units, ninth)
  // Decodes the reference whose "&" comes just before the eight units at
  // `units`, the ninth unit after the "&" being `ninth`, as RunValue reads a run
  // closed by a ";" within those nine: its value (0 when it does not decode) and
  // the units it takes after the "&".
  Decoded (*decodeUnits)(const unsigned char* units, uint16_t ninth);

  // bytesReady(bytes, count)
  // Whether all `count` bytes are plain.
  bool (*bytesReady)(const unsigned char* bytes, size_t count);

  // encodeAsciiBytes(in, count, out, end)
  // encodeAscii over bytes, into [out, end), with 16 bytes past `end` the
  // caller's to be overwritten.
  EncodeBytesStop (*encodeAsciiBytes)(const unsigned char* in, size_t count, unsigned char* out, unsigned char* end);

  // copyBytesUpToStop(in, count, out)
  // Copies bytes up to the first "&" or the first byte of 0x80 or more (at most
  // `count`) to `out`, which has room for `count` bytes; returns how many it
  // copied.
  size_t (*copyBytesUpToStop)(const unsigned char* in, size_t count, unsigned char* out);

  // decodeBytes(bytes, ninth)
  // decodeUnits over the bytes at `bytes`, each read as the unit of its value:
  // sixteen bytes readable, `ninth` the byte after the first eight. The result is
  // the UTF-16 form's when the run the reference takes is ASCII (up to its ";",
  // or all nine bytes); the bytes past the run may be anything.
  Decoded (*decodeBytes)(const unsigned char* bytes, unsigned char ninth);
};

// The forms for the process's CPU level, chosen on the first call.
const HtmlScanKernels& ChosenHtmlScanKernels();

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITIES_KERNELS_H_
