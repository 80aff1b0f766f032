#include "hoststring/result_strings.h"

#include <cstring>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"

namespace {

// UTF-32 input below this many bytes is narrowed on the stack.
constexpr int32_t kHeapThresholdBytes = 800;
// Each of the at most 199 units of short input may become a surrogate pair.
constexpr int kFixedUnits = 2 * (kHeapThresholdBytes / 4);

// Writes `unit` as UTF-16 at `out`; returns the number of units written (1 or 2).
// Values that are no Unicode scalar (above U+10FFFF, or a surrogate on its own)
// become U+FFFD, so the host never sees a broken UTF-16 sequence.
int EncodeUTF16(uint32_t unit, uint16_t* out) {
  if (unit < 0x10000) {
    out[0] = (unit >= 0xD800 && unit <= 0xDFFF) ? uint16_t{0xFFFD} : static_cast<uint16_t>(unit);
    return 1;
  }
  if (unit > 0x10FFFF) {
    out[0] = 0xFFFD;
    return 1;
  }
  unit -= 0x10000;
  out[0] = static_cast<uint16_t>(0xD800 | (unit >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 | (unit & 0x3FF));
  return 2;
}

// The host's UTF-8 conversion of a host string holding UTF-16 bytes; the UTF-16
// string is dropped either way.
REALstringStruct* UTF8FromUTF16String(REALstringStruct* bytes) {
  ScopedHostString utf16(bytes);
  if (utf16.get() == nullptr) return nullptr;
  REALSetStringEncoding(utf16.get(), EncodingUTF16);
  return REALConvertString(utf16.get(), EncodingUTF8);
}

// Hands UTF-16 bytes to the host and gives back the host's UTF-8 conversion.
REALstringStruct* UTF8FromUTF16(const char* bytes, int32_t byteLength) {
  return UTF8FromUTF16String(originalREALBuildString(bytes, byteLength));
}

// Narrows `n` units into `units`, which has room for 2·n, and hands them on.
REALstringStruct* UTF8FromUTF32Units(const unsigned char* bytes, int32_t n, uint16_t* units) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t unit;
    std::memcpy(&unit, bytes + 4 * static_cast<size_t>(i), sizeof unit);  // input may be unaligned
    count += EncodeUTF16(unit, units + count);
  }
  // At most 2·n units of 2 bytes, and 4·n <= byteLength: the size fits.
  return UTF8FromUTF16(reinterpret_cast<const char*>(units), 2 * count);
}

REALstringStruct* UTF8FromUTF32(const unsigned char* bytes, int32_t byteLength) {
  const int32_t n = byteLength / 4;
  if (byteLength < kHeapThresholdBytes) {
    uint16_t fixed[kFixedUnits];
    return UTF8FromUTF32Units(bytes, n, fixed);
  }
  // Read only as far as the narrowing wrote it.
  UninitializedBuffer<uint16_t> heap(2 * static_cast<size_t>(n) + 2);
  if (!heap) return nullptr;
  return UTF8FromUTF32Units(bytes, n, heap.get());
}

}  // namespace

REALstringStruct* REALBuildUnicodeString(const void* bytes, int32_t byteLength, uint32_t encoding) {
  if (bytes == nullptr || byteLength <= 0) return nullptr;
  const auto* data = static_cast<const unsigned char*>(bytes);
  if (encoding == EncodingUTF32) return UTF8FromUTF32(data, byteLength);
  if (encoding == EncodingUTF16) return UTF8FromUTF16(static_cast<const char*>(bytes), byteLength);

  REALstringStruct* s = originalREALBuildString(static_cast<const char*>(bytes), byteLength);
  if (s != nullptr) REALSetStringEncoding(s, encoding);
  return s;
}

REALstringStruct* BuildResultFromBlock(Handle block, int32_t byteLength, uint32_t encoding) {
  ScopedHandle owned(block);
  if (block == nullptr) return nullptr;
  if (encoding != EncodingUTF16 || byteLength <= 0) {
    HLock(block);
    REALstringStruct* result = REALBuildUnicodeString(*block, byteLength, encoding);
    HUnlock(block);
    return result;
  }
  HLock(block);
  REALstringStruct* utf16 = originalREALBuildString(*block, byteLength);
  HUnlock(block);
  DisposeHandle(owned.release());
  return UTF8FromUTF16String(utf16);
}

void RaiseException(const char* className, const char* message) {
  REALobjectStruct* exception = REALnewInstance(className);
  if (exception == nullptr) exception = REALnewInstance("NilObjectException");
  if (exception == nullptr) return;

  ScopedHostString text;
  if (message != nullptr) {
    text.reset(REALBuildUnicodeString(message, static_cast<int32_t>(std::strlen(message)), EncodingASCII));
  }
  REALSetPropValue(exception, "Message", text.get());
  // The host takes over the object's reference with the raise.
  REALRaiseException(exception);
}
