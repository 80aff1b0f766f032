// Character references as the HTML standard reads and writes them.
//
// The decoder follows the standard's rules for text outside tags, as Python's
// html.unescape applies them: the 2,231 named references of the standard (2,125
// names with ";", of which 106 legacy names are also read without it, the longest
// such name that begins the text after the "&" winning), decimal and hexadecimal
// references of any length, with or without ";", the numbers 0x80 to 0x9F read as
// Windows-1252, 0, surrogates and numbers past U+10FFFF as U+FFFD, and the
// noncharacters and most controls dropped. The encoder writes the five characters
// that are special in HTML as references and leaves the rest alone, or writes
// every non-ASCII character as one decimal reference; options choose the
// apostrophe's form, leave quotes alone, or leave references already in the text
// as they are. Both read the text of the string through the text view, as the
// other text functions do (a UTF-8 string's bytes as they stand, raw bytes as Mac
// OS Roman, other encodings as the host converts them), and return UTF-8 host
// strings.
//
// Bytes that are not well-formed UTF-8 are no characters the peers could be asked
// about. They are never part of a reference, so both directions pass them through
// as they are, as Python's functions do with the "surrogateescape" reading of
// them; the one exception is the encoder's ASCII-only form, whose result must be
// ASCII: there each ill-formed piece (the longest start of a well-formed sequence,
// or one byte) is written "&#65533;", U+FFFD, as many times as Python's "replace"
// reading puts U+FFFD in.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML5_ENTITIES_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML5_ENTITIES_H_

#include <cstdint>

#include "rb_plugin_interface.h"

// Options of EncodingToHTML5, bits that combine.
enum Html5EscapeOption : int32_t {
  kHtml5AsciiOnly = 1,          // every non-ASCII character as "&#N;", N its code point
  kHtml5NamedApostrophe = 2,    // "'" as "&apos;" in place of "&#x27;"
  kHtml5QuotesAlone = 4,        // '"' and "'" left as they are (wins over kHtml5NamedApostrophe)
  kHtml5KeepReferences = 8,     // an "&" that begins a valid reference is left as it is
  kHtml5AllOptions = 15,
};

// DecodingToHTML5(s)
// "DecodingFromHTML5ZRV(s as string) as string": the text of s with every
// character reference replaced as html.unescape replaces it (see the top of this
// file); a reference that does not decode stays as it is. A decimal number of more
// than 4,300 digits, for which Python's int() refuses to work, decodes by its value
// like any other. Nil for nil or empty s, for an empty result and when memory is
// short.
// Example: "&lt;p&gt; &amp &#128; &notit; &#x1F600;" gives "<p> & € ¬it; 😀".
REALstringStruct* DecodingToHTML5(REALstringStruct* s);

// EncodingToHTML5(s, options)
// "EncodingToHTML5ZRV(s as string, options as integer) as string": the text of s
// with "&", "<" and ">" written as "&amp;", "&lt;" and "&gt;", '"' as "&quot;" and
// "'" as "&#x27;" (html.escape), changed by the options above. With
// kHtml5KeepReferences an "&" is left alone where it begins what PHP's
// htmlspecialchars with double_encode false leaves alone: "&name;" for a name of
// the standard, or "&#" and decimal digits, or "&#x" (or "&#X") and hex digits,
// then ";", for a number up to 0x10FFFF. Nil for nil or empty s, for options
// outside 0 to 15, when the result would pass 2^31 - 1 bytes and when memory is
// short.
// Example: "<a href='x'>" gives "&lt;a href=&#x27;x&#x27;&gt;"; "é&amp;" with
// options 9 gives "&#233;&amp;".
REALstringStruct* EncodingToHTML5(REALstringStruct* s, int32_t options);

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML5_ENTITIES_H_
