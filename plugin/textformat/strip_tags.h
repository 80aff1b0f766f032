// Removal of HTML and PHP tags as PHP's strip_tags does it.
//
// A "<" that is not followed by a blank (space, tab, line feed, vertical tab, form
// feed, carriage return) opens a tag, which its ">" closes; inside a tag a ">"
// between quotes does not close it, and a "<" not followed by a blank nests one
// more ">" that must close first. "<!--" opens a comment that only "-->" closes,
// "<!" other declarations, "<?" a PHP block whose ">" counts only after "?" and
// outside parentheses and quotes ("<?xml" reads as a tag). NUL bytes are dropped
// everywhere. Tags are removed with their brackets; a tag whose name is among the
// allowed ones is kept as it stands, NULs and nested brackets removed from it. A
// tag, comment or block that is never closed removes the rest of the text. The
// text is read through the text view, as the other text functions read it: a
// UTF-8 string's bytes as they stand (ill-formed ones included, which PHP too
// treats as any other byte), raw bytes as Mac OS Roman. Every decision is made on
// ASCII bytes, so whole characters are kept or removed.
#ifndef ZRV_PLUGIN_TEXTFORMAT_STRIP_TAGS_H_
#define ZRV_PLUGIN_TEXTFORMAT_STRIP_TAGS_H_

#include "rb_plugin_interface.h"

// StripHTMLTags(s, allowedTags)
// "StripHTMLTagsZRV(s as string, allowedTags as string) as string": the UTF-8 text
// of s with its tags removed as PHP 8.2's strip_tags(s, allowedTags) removes them,
// byte for byte. `allowedTags` lists the tags to keep in PHP's string form,
// "<a><b>", compared without regard to ASCII case and read up to its first NUL;
// nil or empty keeps none. Nil for nil s, for an empty result and when memory is
// short.
// Example: "<p>5 > 3 <b>ok</b></p>" gives "5 > 3 ok"; with "<b>" it gives
// "5 > 3 <b>ok</b>"; 'a<p title="x>y">b' gives "ab".
REALstringStruct* StripHTMLTags(REALstringStruct* s, REALstringStruct* allowedTags);

#endif  // ZRV_PLUGIN_TEXTFORMAT_STRIP_TAGS_H_
