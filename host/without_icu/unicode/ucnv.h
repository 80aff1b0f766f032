// The part of ICU's converter interface (unicode/ucnv.h) that the runtime's
// conversions use, for a build without ICU. It converts among UTF-8, UTF-16 and
// UTF-32 (either byte order), US-ASCII, ISO-8859-1, Windows-1252 and Mac OS Roman,
// and gives what ICU gives for them: the same tables, the same malformed-sequence
// rule (one U+FFFD per maximal subpart), callbacks called for the same reasons.
// The functions live in a namespace of their own, so they can never be taken for
// ICU's; the types have ICU's names so the runtime's code reads the same.
#ifndef ZRV_HOST_WITHOUT_ICU_UNICODE_UCNV_H_
#define ZRV_HOST_WITHOUT_ICU_UNICODE_UCNV_H_

#include <cstdint>

using UChar = char16_t;
using UChar32 = int32_t;
using UBool = bool;

enum UErrorCode {
  U_ZERO_ERROR = 0,
  U_ILLEGAL_ARGUMENT_ERROR = 1,
  U_FILE_ACCESS_ERROR = 4,
  U_INVALID_CHAR_FOUND = 10,
  U_TRUNCATED_CHAR_FOUND = 11,
  U_ILLEGAL_CHAR_FOUND = 12,
  U_BUFFER_OVERFLOW_ERROR = 15,
};
inline bool U_FAILURE(UErrorCode code) { return code > U_ZERO_ERROR; }
inline bool U_SUCCESS(UErrorCode code) { return code <= U_ZERO_ERROR; }

enum UConverterCallbackReason {
  UCNV_UNASSIGNED = 0,  // the character has no form in the target
  UCNV_ILLEGAL = 1,     // the sequence is malformed (or cut short at the end)
  UCNV_IRREGULAR = 2,
  UCNV_RESET = 3,
  UCNV_CLOSE = 4,
  UCNV_CLONE = 5,
};

struct UConverter;

struct UConverterToUnicodeArgs {
  uint16_t size;
  UBool flush;
  UConverter* converter;
  const char* source;
  const char* sourceLimit;
  UChar* target;
  const UChar* targetLimit;
  int32_t* offsets;
};

struct UConverterFromUnicodeArgs {
  uint16_t size;
  UBool flush;
  UConverter* converter;
  const UChar* source;
  const UChar* sourceLimit;
  char* target;
  const char* targetLimit;
  int32_t* offsets;
};

using UConverterToUCallback = void (*)(const void* context, UConverterToUnicodeArgs* args,
                                       const char* codeUnits, int32_t length,
                                       UConverterCallbackReason reason, UErrorCode* error);
using UConverterFromUCallback = void (*)(const void* context, UConverterFromUnicodeArgs* args,
                                         const UChar* codeUnits, int32_t length, UChar32 codePoint,
                                         UConverterCallbackReason reason, UErrorCode* error);

namespace zrv::without_icu {

// A converter by its ICU name ("UTF-8", "UTF-16LE", "windows-1252", "macintosh",
// ...); null with U_FILE_ACCESS_ERROR for any other. With no callback set, a
// malformed or unmappable character stops the conversion with an error.
UConverter* ucnv_open(const char* name, UErrorCode* error);
void ucnv_close(UConverter* converter);
void ucnv_setToUCallBack(UConverter* converter, UConverterToUCallback action, const void* context,
                         UConverterToUCallback* old_action, const void** old_context,
                         UErrorCode* error);
void ucnv_setFromUCallBack(UConverter* converter, UConverterFromUCallback action,
                           const void* context, UConverterFromUCallback* old_action,
                           const void** old_context, UErrorCode* error);
void ucnv_resetToUnicode(UConverter* converter);
void ucnv_resetFromUnicode(UConverter* converter);
// Converts from `*source` to `*target` as far as both go, advancing both. Output
// that does not fit is kept and written first by the next call, which the
// U_BUFFER_OVERFLOW_ERROR asks for. A sequence cut short by the end of the source
// is malformed when `flush`, and otherwise waits, unread, for more.
void ucnv_toUnicode(UConverter* converter, UChar** target, const UChar* target_limit,
                    const char** source, const char* source_limit, int32_t* offsets, UBool flush,
                    UErrorCode* error);
void ucnv_fromUnicode(UConverter* converter, char** target, const char* target_limit,
                      const UChar** source, const UChar* source_limit, int32_t* offsets,
                      UBool flush, UErrorCode* error);
// For a callback: writes its substitute to the output.
void ucnv_cbToUWriteUChars(UConverterToUnicodeArgs* args, const UChar* source, int32_t length,
                           int32_t offset_index, UErrorCode* error);
void ucnv_cbFromUWriteUChars(UConverterFromUnicodeArgs* args, const UChar** source,
                             const UChar* source_limit, int32_t offset_index, UErrorCode* error);

}  // namespace zrv::without_icu

using zrv::without_icu::ucnv_cbFromUWriteUChars;
using zrv::without_icu::ucnv_cbToUWriteUChars;
using zrv::without_icu::ucnv_close;
using zrv::without_icu::ucnv_fromUnicode;
using zrv::without_icu::ucnv_open;
using zrv::without_icu::ucnv_resetFromUnicode;
using zrv::without_icu::ucnv_resetToUnicode;
using zrv::without_icu::ucnv_setFromUCallBack;
using zrv::without_icu::ucnv_setToUCallBack;
using zrv::without_icu::ucnv_toUnicode;

#endif  // ZRV_HOST_WITHOUT_ICU_UNICODE_UCNV_H_
