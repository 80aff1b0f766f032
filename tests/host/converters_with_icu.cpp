// ICU's side of without_icu_converters_test.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <string>
#include <vector>

namespace zrv::testing {
#define CONVERT_NAME ConvertWithIcu
#include "converter_pieces.inc"
}  // namespace zrv::testing
