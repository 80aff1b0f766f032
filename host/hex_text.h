// Hex text of byte strings as every tool around the plug-in shows them: zrv's
// `--hex` and `--describe` output and `hex:` arguments, the tests' expected values
// and the fuzzers' failure reports. One spelling, so that a value copied from one
// of them reads the same in the others.
#ifndef ZRV_HOST_HEX_TEXT_H_
#define ZRV_HOST_HEX_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "host.h"

namespace zrv::host {

// Upper-case hex of `bytes`, high nibble first: "\xC3\xA9" -> "C3A9".
std::string EncodeHex(std::string_view bytes);

// The bytes an even number of hex digits of either case spells; nullopt for an odd
// count or a character that is not a hex digit. "00fF" -> "\x00\xFF", "" -> "".
std::optional<std::string> DecodeHex(std::string_view hex);

// A string as `zrv --describe` shows it: its encoding name, a blank and its bytes
// in hex ("UTF16 E900", "UTF8 " for an empty UTF-8 string); "nil" for nil.
std::string DescribeString(const StringRef& s);

}  // namespace zrv::host

#endif  // ZRV_HOST_HEX_TEXT_H_
