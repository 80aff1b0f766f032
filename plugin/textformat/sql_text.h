// Two helpers for SQL text.
//
// `DecodingFromMySQL` undoes the backslash escapes of MySQL string literals on the
// stored bytes of a string: \0 \' \" \% \Z \\ \_ \b \n \r \t each become one byte
// (the letters are case-sensitive), and a backslash before any other byte is kept
// together with that byte. A backslash that ends the input is kept alone, so the
// result is never longer than the input.
//
// `SQLReplaceBooleanZRV` writes the words TRUE and FALSE of a statement, in any
// case, as 1 and 0. A word counts only outside quoted text and only when it stands
// between separators: the input's start or a separator before it, and a separator
// right after it. Separators are the bytes up to the blank, every byte from 0x80 up,
// and "(", ")", "," and ";"; quotes are not, and neither are operators such as "=".
// Quotation marks and apostrophes open and close quoted text, the one inside the
// other does not, and nothing escapes a quote. No function here keeps state.
#ifndef ZRV_PLUGIN_TEXTFORMAT_SQL_TEXT_H_
#define ZRV_PLUGIN_TEXTFORMAT_SQL_TEXT_H_

#include "rb_plugin_interface.h"

// DecodingFromMySQL(s)
// "DecodingFromMySQLZRV(s as string) as string": the stored bytes of `s`, whatever
// encoding it carries, with escapes undone, as raw bytes (EncodingNone). Nil for
// nil, for an empty string and when memory is short.
// Example: It\'s gives It's; \q gives \q; ab\ gives ab\.
REALstringStruct* DecodingFromMySQL(REALstringStruct* s);

// SQLReplaceBooleanZRV(s)
// "SQLReplaceBooleanZRV(SQL as string) as string": the ASCII form of `s` with the
// boolean words replaced, as UTF-8. A word that ends the input is left as it is.
// Nil for nil, for an empty string and when memory is short.
// Example: "VALUES (TRUE,False);" gives "VALUES (1,0);"; "a=TRUE ;" is unchanged.
REALstringStruct* SQLReplaceBooleanZRV(REALstringStruct* s);

#endif  // ZRV_PLUGIN_TEXTFORMAT_SQL_TEXT_H_
