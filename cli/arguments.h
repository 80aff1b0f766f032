// The values of a zrv command line, and the text zrv prints for the values a call
// returns.
//
// A string argument is read in the first of these forms that matches it; the
// prefixes are lower case and exact, so "Nil" or "http://x" are plain text:
//   nil            the nil string
//   -              standard input's bytes, raw (EncodingNone)
//   ENC+-          standard input's bytes tagged ENC (as for ENC+hex:), unconverted
//   file:PATH      the file's bytes, raw (EncodingNone)
//   ENC+file:PATH  the file's bytes tagged ENC, unconverted
//   text:TEXT      TEXT as UTF-8, for a text that would read as another form
//   raw:TEXT       TEXT's bytes, tagged EncodingNone
//   hex:HEX        the bytes HEX spells, tagged EncodingNone
//   ENC+hex:HEX    the bytes HEX spells tagged ENC, unconverted
//   ENC:TEXT       TEXT converted by the host to ENC, one of utf16, utf32, ascii,
//                  macroman, latin1 (Windows Latin 1)
//   anything else  the text's bytes tagged UTF-8
// ENC in the + forms is one of utf8, utf16, utf32, ascii, macroman and latin1; a
// word of letters and digits in its place that names none of them ("bogus+hex:41",
// "UTF8+-") is an error, not text, since it is more likely a slip than meant
// literally (text: passes any text literally). Raw bytes (EncodingNone) are read
// by the text functions as Mac OS Roman, so a UTF-8 file goes to them as
// utf8+file:PATH. HEX is an even number of hex digits of either case and nothing
// else; an empty HEX is the empty string. An integer is decimal or 0x-hex with an
// optional sign, within the signed 32-bit range ("-0x80000000" fits, "0xFFFFFFFF"
// does not). A double is anything strtod reads in full ("1e3", "-0", "inf", "nan",
// "0x1p-2"). A boolean is "true", "false", "1" or "0".
//
// A string result prints as its bytes, as upper-case hex ("C3A9"), or described as
// its encoding name and its hex ("UTF8 C3A9"); nil prints as nothing in the first
// style and as "nil" in the other two. Integers print in decimal, doubles as the
// shortest text that reads back as the same double ("0.1", "1e+300", "-0", "inf"),
// booleans as "true" or "false".
#ifndef ZRV_CLI_ARGUMENTS_H_
#define ZRV_CLI_ARGUMENTS_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hex_text.h"
#include "host.h"

namespace zrv::cli {

// A value that cannot be read. The message says what is wrong with the text
// ("\"abc\" is not an integer"); the caller adds which argument it was.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest string a host string can hold.
inline constexpr size_t kMaxStringBytes = INT32_MAX;

// ParseInteger()
//
// Reads a decimal or 0x-hex integer with an optional sign. Throws ArgumentError for
// a text that is not one and for a value outside int32_t.
// "-12" -> -12, "0x7fffffff" -> 2147483647, "2147483648" -> throws.
int32_t ParseInteger(std::string_view text);

// ParseDouble()
//
// Reads a double as strtod does, in the C locale; the whole text must be consumed.
// A magnitude too large for a double throws (it does not fit); one too small reads
// as the nearest double, zero or subnormal, as strtod gives it.
double ParseDouble(std::string_view text);

// ParseBoolean()
//
// "true" and "1" are true, "false" and "0" false; anything else throws.
bool ParseBoolean(std::string_view text);

// DecodeHex(), EncodeHex()
//
// The hex text of `hex:` arguments and of `--hex` output, shared with the tests and
// the fuzzers.
using host::DecodeHex;
using host::EncodeHex;

// FormatDouble()
//
// The shortest text that reads back as `d`, as std::to_chars writes it.
std::string FormatDouble(double d);

// DescribeString()
//
// A string as `--describe` shows it ("UTF16 E900", "nil"), shared likewise.
using host::DescribeString;

// Where the `file:` and `-` forms (and their ENC+ forms) read from. Standard input is read once, on first
// use, and every `-` of the run gets the same bytes, so `StringXORZRV - -` combines
// the input with itself rather than with nothing.
class ArgumentInput {
 public:
  // `standard_input_available` is false when standard input carries something else
  // (the calls of a batch); `-` is then an error.
  explicit ArgumentInput(bool standard_input_available)
      : standard_input_available_(standard_input_available) {}

  // The bytes of the file at `path` as a host string tagged `encoding`. Throws
  // ArgumentError naming the path and the reason when it cannot be read, is
  // longer than a host string can be, holds a NUL byte in its name, or is standard
  // input itself where standard input is not available.
  host::StringRef ReadFile(const std::string& path, uint32_t encoding = EncodingNone) const;
  // Standard input's bytes, likewise; every `-` shares the one string. Throws
  // ArgumentError as ReadFile does, or when standard input is not available.
  const host::StringRef& StandardInput();
  // Standard input's bytes tagged `encoding`: the shared string for EncodingNone,
  // else a copy of its bytes with that tag.
  host::StringRef StandardInput(uint32_t encoding);

 private:
  bool standard_input_available_;
  std::optional<host::StringRef> standard_input_;
};

// The source of an argument that reads a file or standard input (`file:PATH`,
// `-`, `ENC+file:PATH`, `ENC+-`), for a caller that reads it itself.
struct StreamSource {
  uint32_t encoding;     // the tag the bytes get
  bool standard_input;   // else the file at `path`
  std::string path;
};

// FindStreamSource()
//
// The source `arg` names, or nullopt for an argument of another form. Throws
// ArgumentError for an unknown ENC.
std::optional<StreamSource> FindStreamSource(std::string_view arg);

// MakeStringArgument()
//
// The host string an argument written in one of the forms above stands for, with
// one reference for the caller (none for nil). Throws ArgumentError for bad hex, a
// file that cannot be read, `-` where it is not available, a text the host cannot
// convert, or bytes longer than a host string can be.
host::StringRef MakeStringArgument(std::string_view arg, ArgumentInput& input);

// ParseValue()
//
// `arg` read as a value of `type`; throws ArgumentError.
host::Value ParseValue(host::Type type, std::string_view arg, ArgumentInput& input);

// How a string result is printed.
enum class StringStyle {
  kBytes,     // the bytes exactly
  kHex,       // upper-case hex and a newline; "nil" for nil
  kDescribe,  // encoding name, a blank, hex and a newline; "nil" for nil
};

// FormatValue()
//
// The text zrv prints for a result. Numbers and booleans end with a newline. A
// kBytes string is its bytes, followed by a newline only when `terminal` (so a
// pipe gets the bytes exactly), and nil prints nothing at all.
std::string FormatValue(const host::Value& value, StringStyle style, bool terminal);

// QuoteForMessage()
//
// `text` in double quotes for an error message, on one line: control bytes, DEL,
// quotes and backslashes as \xNN escapes (other bytes as they are, so UTF-8 text
// stays readable), and a text longer than 60 bytes cut to its start and "...".
std::string QuoteForMessage(std::string_view text);

}  // namespace zrv::cli

#endif  // ZRV_CLI_ARGUMENTS_H_
