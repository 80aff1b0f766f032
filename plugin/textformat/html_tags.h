// Removal of HTML tags.
//
// Every byte between a "<" and its ">" is removed together with the two brackets;
// the rest of the text is kept as it is. The scan is one pass over the UTF-8 form of
// the text with a signed nesting counter: "<" adds one, ">" takes one away (below 0
// too), and a byte is kept only while the counter is exactly 0. Tag names, quotes,
// comments and entities are not looked at. With a replacement, each removed byte
// other than a bracket is replaced by the whole replacement text, so a tag of n bytes
// yields n copies. Only the ASCII brackets move the counter, so whole UTF-8
// characters are kept or removed and the result is UTF-8 when its inputs are.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_TAGS_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_TAGS_H_

#include "rb_plugin_interface.h"

// RemoveHTMLTags(text)
// "RemoveHTMLTagsZRV(AsciiTextWithTags as string) as string":
// RemoveHTMLTagsWith(text, nil).
REALstringStruct* RemoveHTMLTags(REALstringStruct* text);

// RemoveHTMLTagsWith(text, replacement)
// "RemoveHTMLTagsWithZRV(AsciiTextWithTags as string, Replacement as string) as
// string": the UTF-8 bytes of `text` outside tags, with the UTF-8 bytes of
// `replacement` up to its first NUL written once for every byte inside a tag; a nil
// or empty replacement writes nothing there. A "<" that is never closed removes the
// rest of the text; after a ">" with no "<" before it the text counts as inside a
// tag until a "<" brings the counter back to 0. Nil for a nil text, for an empty
// result and when memory is short.
// Example: "a<1>c<2>d" gives "acd"; "a<123>c" with "xy" gives "axyxyxyc"; "a>b<c"
// gives "ac".
REALstringStruct* RemoveHTMLTagsWith(REALstringStruct* text, REALstringStruct* replacement);

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_TAGS_H_
