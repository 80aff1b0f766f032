// The host's own converters' side of without_icu_converters_test (built with
// host/without_icu on the include path).
#include <unicode/ucnv.h>

#include <string>
#include <vector>

namespace zrv::testing {
#define CONVERT_NAME ConvertWithoutIcu
#include "converter_pieces.inc"
}  // namespace zrv::testing
