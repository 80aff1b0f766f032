// Conversions between the seven encodings the runtime knows, through ICU.
//
// Every conversion decodes the source to UTF-16 and encodes that in the target,
// also when both are the same encoding, so a string that is not valid in its own
// encoding comes back repaired. The substitutions are the runtime's own, installed
// as converter callbacks rather than left to converter defaults (some single-byte
// converters would substitute U+001A): an invalid sequence in the source becomes
// U+FFFD, and a character the target cannot hold becomes "?". UTF-16 and UTF-32 are
// in machine byte order with no byte-order mark added or removed: U+FEFF is an
// ordinary character. Raw bytes (EncodingNone) read as Mac OS Roman text.

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "host.h"
#include "runtime_internal.h"

namespace zrv::host {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

struct EncodingInfo {
  uint32_t id;
  const char* name;      // as zrv prints it
  const char* icu_name;  // the ICU converter that reads and writes it
  int32_t max_bytes_per_unit;  // the most bytes one UTF-16 unit can become
};

constexpr std::array<EncodingInfo, 7> kEncodings = {{
    {EncodingUTF8, "UTF8", "UTF-8", 3},
    {EncodingUTF16, "UTF16", kLittleEndian ? "UTF-16LE" : "UTF-16BE", 2},
    {EncodingUTF32, "UTF32", kLittleEndian ? "UTF-32LE" : "UTF-32BE", 4},
    {EncodingASCII, "ASCII", "US-ASCII", 1},
    {EncodingMacRoman, "MacRoman", "macintosh", 1},
    {EncodingWindowsLatin1, "WindowsLatin1", "windows-1252", 1},
    // Raw bytes carry no encoding; when they must be read as text they read as
    // Mac OS Roman, the platform's default.
    {EncodingNone, "None", "macintosh", 1},
}};

std::optional<size_t> IndexOf(uint32_t encoding) {
  for (size_t i = 0; i < kEncodings.size(); ++i) {
    if (kEncodings[i].id == encoding) return i;
  }
  return std::nullopt;
}

bool IsSubstitutionReason(UConverterCallbackReason reason) {
  return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

void WriteReplacementCharacter(const void* /*context*/, UConverterToUnicodeArgs* args,
                               const char* /*bytes*/, int32_t /*length*/,
                               UConverterCallbackReason reason, UErrorCode* error) {
  if (!IsSubstitutionReason(reason)) return;
  static constexpr UChar kReplacement[] = {0xFFFD};
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, error);
}

void WriteQuestionMark(const void* /*context*/, UConverterFromUnicodeArgs* args,
                       const UChar* /*units*/, int32_t /*length*/, UChar32 /*code_point*/,
                       UConverterCallbackReason reason, UErrorCode* error) {
  if (!IsSubstitutionReason(reason)) return;
  // Written as a character through the converter itself, so a UTF-16 or UTF-32
  // target gets "?" in its own code units.
  static constexpr UChar kQuestionMark[] = {0x3F};
  const UChar* source = kQuestionMark;
  *error = U_ZERO_ERROR;
  ucnv_cbFromUWriteUChars(args, &source, kQuestionMark + 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A scratch buffer that only grows; conversions are on the benchmarks' path, so the
// buffers are kept between calls instead of being allocated for each.
template <typename T>
class Scratch {
 public:
  T* Reserve(size_t count) {
    if (count > capacity_) {
      data_ = std::make_unique_for_overwrite<T[]>(count);
      capacity_ = count;
    }
    return data_.get();
  }
  T* data() const { return data_.get(); }

 private:
  std::unique_ptr<T[]> data_;
  size_t capacity_ = 0;
};

// One opened converter per encoding, opened on first use and kept for the process.
class Converters {
 public:
  UConverter* Get(size_t index) {
    if (!converters_[index]) {
      UErrorCode error = U_ZERO_ERROR;
      ConverterPtr converter(ucnv_open(kEncodings[index].icu_name, &error));
      if (U_FAILURE(error)) return nullptr;
      ucnv_setToUCallBack(converter.get(), WriteReplacementCharacter, nullptr, nullptr, nullptr,
                          &error);
      ucnv_setFromUCallBack(converter.get(), WriteQuestionMark, nullptr, nullptr, nullptr,
                            &error);
      if (U_FAILURE(error)) return nullptr;
      converters_[index] = std::move(converter);
    }
    return converters_[index].get();
  }

  Scratch<UChar> units;
  Scratch<char> bytes;

 private:
  std::array<ConverterPtr, kEncodings.size()> converters_;
};

Converters& TheConverters() {
  static Converters* converters = new Converters;  // outlives every static StringRef
  return *converters;
}

// A capacity for `count` items of `per_item` each plus a little slack, held to the
// 32-bit range ICU measures in; a result that does not fit is then an ICU error.
int32_t BoundedCapacity(int64_t count, int64_t per_item) {
  const int64_t wanted = count * per_item + 16;  // count < 2^31, per_item <= 4: no wrap
  return wanted > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wanted);
}

// Runs a whole-string ICU conversion into `scratch`, growing it once if ICU reports
// the exact size it needs. Returns the output length, or nullopt on failure.
template <typename T, typename Convert>
std::optional<int32_t> RunConversion(Scratch<T>& scratch, int32_t capacity, Convert convert) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    T* out = scratch.Reserve(static_cast<size_t>(capacity));
    const int32_t length = convert(out, capacity, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR && length > capacity) {
      capacity = length;
      continue;
    }
    if (U_FAILURE(error)) return std::nullopt;
    return length;
  }
  return std::nullopt;
}

}  // namespace

std::string EncodingName(uint32_t encoding) {
  if (std::optional<size_t> index = IndexOf(encoding)) return kEncodings[*index].name;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(encoding));
  return text;
}

namespace internal {

bool IsKnownEncoding(uint32_t encoding) { return IndexOf(encoding).has_value(); }

std::optional<std::string_view> ConvertBytes(std::string_view bytes, uint32_t from, uint32_t to) {
  const std::optional<size_t> from_index = IndexOf(from);
  const std::optional<size_t> to_index = IndexOf(to);
  if (!from_index || !to_index) return std::nullopt;
  // Converting to raw bytes is no text conversion: the stored bytes are kept as they
  // are and merely lose their encoding, which is what a program asks for when it
  // wants the bytes of a string.
  if (to == EncodingNone || bytes.empty()) return bytes;
  if (bytes.size() > INT32_MAX) return std::nullopt;

  Converters& converters = TheConverters();
  UConverter* decoder = converters.Get(*from_index);
  UConverter* encoder = converters.Get(*to_index);
  if (decoder == nullptr || encoder == nullptr) return std::nullopt;
  try {
    const auto source_length = static_cast<int32_t>(bytes.size());
    // Each source byte gives at most one unit of UTF-16, or one substitution; two
    // units per byte is ICU's own bound and leaves room for any callback output.
    const std::optional<int32_t> unit_count = RunConversion(
        converters.units, BoundedCapacity(source_length, 2),
        [&](UChar* out, int32_t capacity, UErrorCode* error) {
          return ucnv_toUChars(decoder, out, capacity, bytes.data(), source_length, error);
        });
    if (!unit_count) return std::nullopt;
    const UChar* units = converters.units.data();
    const std::optional<int32_t> byte_count = RunConversion(
        converters.bytes, BoundedCapacity(*unit_count, kEncodings[*to_index].max_bytes_per_unit),
        [&](char* out, int32_t capacity, UErrorCode* error) {
          return ucnv_fromUChars(encoder, out, capacity, units, *unit_count, error);
        });
    if (!byte_count) return std::nullopt;
    return std::string_view(converters.bytes.data(), static_cast<size_t>(*byte_count));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

REALstringStruct* ConvertString(const REALstringStruct* s, uint32_t encoding) {
  if (s == nullptr) return nullptr;
  const std::optional<std::string_view> converted =
      ConvertBytes(StoredBytes(s), s->encoding, encoding);
  if (!converted) return nullptr;
  return NewString(converted->data(), static_cast<int32_t>(converted->size()), encoding);
}

}  // namespace internal
}  // namespace zrv::host
