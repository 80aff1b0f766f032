#include "textformat/byte_order_marks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_interface.h"
#include "hoststring/result_strings.h"

namespace {

struct Mark {
  unsigned char bytes[4];
  int32_t length;
  uint32_t encoding;
};

// Indexed by kind; kind 0 has no mark, and 2 and 5 are never looked up.
constexpr Mark kMarks[8] = {
    {{0, 0, 0, 0}, 0, EncodingNone},
    {{0xEF, 0xBB, 0xBF, 0}, 3, EncodingUTF8},
    {{0, 0, 0, 0}, 0, EncodingNone},
    {{0xFE, 0xFF, 0, 0}, 2, EncodingUTF16},
    {{0xFF, 0xFE, 0, 0}, 2, EncodingUTF16},
    {{0, 0, 0, 0}, 0, EncodingNone},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, EncodingUTF32},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, EncodingUTF32},
};

// The kinds in the order they are tested: longer marks first, because the UTF-32
// little-endian mark begins with the UTF-16 one.
constexpr int32_t kDetectionOrder[] = {6, 7, 1, 3, 4};

bool BeginsWith(const StoredBytes& in, const Mark& mark) {
  return in.length >= mark.length &&
         std::memcmp(in.data, mark.bytes, static_cast<size_t>(mark.length)) == 0;
}

}  // namespace

int32_t DetectUnicodeMarkers(REALstringStruct* s) {
  const StoredBytes in = ReadStoredBytes(s);
  for (int32_t kind : kDetectionOrder) {
    if (BeginsWith(in, kMarks[kind])) return kind;
  }
  return 0;
}

REALstringStruct* GetUnicodeMarkers(int32_t kind) {
  if (kind == 5) kind = 7;
  if (kind == 2) kind = 4;
  if (kind < 1 || kind > 7) return nullptr;
  const Mark& mark = kMarks[kind];
  return REALBuildUnicodeString(mark.bytes, mark.length, mark.encoding);
}
