// HTML character references.
//
// The encoder writes every character that is special in HTML or lies outside ASCII
// as a character reference: the apostrophe as "&#39;", a character that has an
// entity name as "&name;", any other unit above 0x7F as "&#" and its decimal value;
// the other ASCII characters, controls and NUL included, pass as they are. It works
// on the UTF-16 form of the text one 16-bit unit at a time, so a character outside
// the Basic Multilingual Plane becomes two references, one per surrogate, and it
// skips a byte-order mark in the first unit only. The decoder takes "&", a run of
// one to eight units and a ";" (or the end of the text) as a reference: an entity
// name, matched in full and case-sensitively, or "#" and up to five decimal digits,
// or "#x" and up to four hex digits; anything else stays as it is. Both directions
// return UTF-8 host strings. Text tagged UTF-8 (or ASCII) is read in place and the
// result written as UTF-8 straight away, with the very results of the UTF-16 form.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITIES_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITIES_H_

#include <array>
#include <cstdint>

#include "rb_plugin_interface.h"

// One entity: the UTF-16 unit it stands for and its name without "&" and ";".
struct EscapeCode {
  uint16_t code;
  const char* name;
};

// The 252 character entity references of HTML 4.01 and "apos", sorted by code,
// every code and every name once, then a terminating row of code 0 and no name.
inline constexpr int kEscapeCodeCount = 253;
extern const std::array<EscapeCode, kEscapeCodeCount + 1> escapecodes;

// EscapeCodeRow(unit)
// The index of the row of `escapecodes` whose code is `unit`, or -1: the row the
// in-order walk of the table stops at, found by a direct index.
int EscapeCodeRow(uint16_t unit);

// EscapeNameRow(name, length)
// The index of the row whose name is exactly the `length` UTF-16 units at `name`
// (compared as ASCII values, case-sensitively), or -1. `length` may be anything;
// only 1 to 8 can match. Found by a hash of the name, not by walking the table.
int EscapeNameRow(const uint16_t* name, int length);

// EncodingToHTML(s)
// "EncodingToHTMLZRV(s as string) as string": s with references in place of the
// characters " & ' < > and every unit above 0x7F (see the top of this file), as an
// ASCII-only UTF-8 string. Nil for nil, for a text of no units after a leading
// byte-order mark, when the host cannot convert s and when memory is short.
// Example: "a<b & 'c'" gives "a&lt;b &amp; &#39;c&#39;"; "é€" gives "&eacute;&euro;".
REALstringStruct* EncodingToHTML(REALstringStruct* s);

// DecodingToHTML(s)
// "DecodingFromHTMLZRV(s as string) as string": s with named and numeric references
// replaced by their characters, as a UTF-8 string; a reference that does not
// decode stays as it is. A decimal value of 65536 to 99999 decodes to that
// character, as its surrogate pair; any other value decodes to one UTF-16 unit, so
// the two references the encoder writes for a surrogate pair decode to the pair.
// Nil for nil or empty s, when the host cannot convert s and when memory is short.
// Example: "&lt;&#x41;&#66;&amp" gives "<AB&"; "&AMP;" and "&#0;" stay as they are.
REALstringStruct* DecodingToHTML(REALstringStruct* s);

// StringIsHTMLready(s)
// "StringIsHTMLreadyZRV(s as string) as boolean": true when the stored bytes of s are
// all ASCII and none of " & ' < >, and s is tagged MacRoman, WindowsLatin1, ASCII
// or UTF-8 (an empty string in one of those included); true for nil.
bool StringIsHTMLready(REALstringStruct* s);

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_ENTITIES_H_
