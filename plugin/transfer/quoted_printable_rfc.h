// Quoted-printable as mail software writes and checks it (RFC 2045, section 6.7),
// with every setting passed per call: no state outlives a call.
//
// The bytes 33..126 other than "=" stand for themselves, and so do tab and space
// except at the end of a line; every other byte becomes "=" and two upper-case hex
// digits. A line holds at most the chosen number of bytes, the "=" of a soft line
// break ("=" and the line end) included, the line end not. Text keeps its line
// breaks (CR LF, LF or CR, each written as the chosen line end); binary data has
// none, its CR and LF are escaped like any other control byte, so that decoding
// gives back every byte. The decoder undoes the escapes and soft line breaks and
// leaves everything else as it stands; the checker reports, line by line, what
// breaks the format's rules.
#ifndef ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_RFC_H_
#define ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_RFC_H_

#include <cstdint>

#include "rb_plugin_interface.h"

// Options of EncodingToQuotedPrintableRFCZRV, to be or-ed.
inline constexpr int32_t kQuotedPrintableBinary = 1;      // CR and LF escaped as =0D and =0A
inline constexpr int32_t kQuotedPrintableLfLineEnds = 2;  // LF line ends instead of CR LF
inline constexpr int32_t kQuotedPrintableWholeUtf8 = 4;   // no soft break inside a UTF-8 sequence

// EncodingToQuotedPrintableRFCZRV(s, lineLength, options)
// "EncodingToQuotedPrintableRFCZRV(s as string, lineLength as integer, options as integer) as string":
// the stored bytes of `s` as quoted-printable text (tagged UTF-8), no line longer
// than `lineLength` bytes (4 … 998), the "=" of a soft break counted. "=", the
// bytes 127..255 and controls other than tab are escaped, and so is a tab or space
// that would end a line (before a line break of the input or at the end). Options
// as above; without kQuotedPrintableBinary, CR LF, LF and CR are each one line
// break (LF CR is two). With kQuotedPrintableWholeUtf8 a well-formed UTF-8
// sequence goes to one line whole, unless its escapes cannot fit on any line
// (lineLength below 3 per byte plus one), where the line length wins. Output never
// ends in a soft line break. Nil for nil or empty `s`, a lineLength outside
// 4 … 998, options outside 0 … 7, or memory that cannot be had.
// Example: ("caf\xC3\xA9 ", 76, 0) gives caf=C3=A9=20.
REALstringStruct* EncodingToQuotedPrintableRFCZRV(REALstringStruct* s, int32_t lineLength, int32_t options);

// DecodingFromQuotedPrintableRFCZRV(s)
// "DecodingFromQuotedPrintableRFCZRV(s as string) as string":
// the bytes that the quoted-printable text `s` stands for, tagged EncodingNone.
// "=" and two hex digits of either case give their byte; a soft line break, "="
// then any blanks then CR LF, LF, a lone CR or the end of the input, is removed;
// any other "=" is kept as it stands, with what follows it; line ends are kept as
// they are. Nil for nil or empty `s`, for a result of no bytes, or when memory is
// short.
// Example: "caf=C3=A9=\r\n!" gives caf\xC3\xA9!.
REALstringStruct* DecodingFromQuotedPrintableRFCZRV(REALstringStruct* s);

// QuotedPrintableProblemsZRV(s, lineLength)
// "QuotedPrintableProblemsZRV(s as string, lineLength as integer) as string":
// what is wrong with the quoted-printable text `s`, one line per problem,
// "LINE:COLUMN: WHAT", the lines joined by LF, in the order of the text (lines from 1, counted by
// their LF; columns in bytes from 1); nil when nothing is. The line end is the
// one of the text's first LF: CR LF, or LF alone, so both kinds of output of the
// encoder pass. Reported:
//   a line longer than `lineLength` bytes (76 for 0 or less), at its first byte too many;
//   a blank before a line end or at the end, at the first blank of the run;
//   a bare CR or LF (one that is not part of the text's line end);
//   "=" followed by neither two hex digits nor blanks and a line end;
//   a byte that must be encoded (127..255, controls other than tab);
//   a UTF-8 sequence split by a soft line break, at the soft break's "=".
// Nil also when memory for the report cannot be had.
// Example: ("a \r\n", 76) gives "1:2: blank before the line end".
REALstringStruct* QuotedPrintableProblemsZRV(REALstringStruct* s, int32_t lineLength);

#endif  // ZRV_PLUGIN_TRANSFER_QUOTED_PRINTABLE_RFC_H_
