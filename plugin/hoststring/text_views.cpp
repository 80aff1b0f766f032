#include "hoststring/text_views.h"

#include <cstdlib>
#include <cstring>

#include "frame/host_interface.h"
#include "frame/host_state.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"

// Shared read-only forms of the empty text, never released. The UTF-16 and UTF-32
// ones carry the same four zero units as a real form.
static const char kEmptyText[1] = {0};
static const uint16_t EmptyBufferUInt16[4] = {0, 0, 0, 0};
static const uint32_t EmptyBufferUInt32[4] = {0, 0, 0, 0};

namespace {

// From this host version on, contents are copied out (`REALGetStringData`); before
// it they are read from a converted host string.
constexpr double kCopyingHostVersion = 2012.0;

bool HostCopiesData() { return rbversion_rbversion >= kCopyingHostVersion; }

}  // namespace

rbData::rbData(REALstringStruct* s) {
  Clear();
  if (s == nullptr) return;
  if (HostCopiesData()) {
    if (REALGetStringData(s, EncodingNone, &record)) {
      recordOwned = true;
      data = static_cast<const char*>(record.data);
      length = record.length;
    }
    return;
  }
  if (REALLockString(s)) source = s;
  data = s->buffer + 1;
  length = s->length;
}

rbData::~rbData() {
  if (source != nullptr) REALUnlockString(source);
  if (recordOwned) REALDisposeStringData(&record);
  Clear();
}

void rbData::Clear() {
  source = nullptr;
  record = REALstringData{};
  recordOwned = false;
  data = nullptr;
  length = 0;
}

rbText::rbText(REALstringStruct* s) {
  ClearToNil();
  if (s == nullptr) return;

  if (REALGetStringEncoding(s) == EncodingNone) {
    // Raw bytes carry no encoding; they are read as Mac OS Roman text, through a
    // copy tagged so that each fetch makes and drops at once (see Fetch). An
    // empty raw string has no text at all.
    if (ReadStoredBytes(s).length <= 0) return;
    sourceIsRaw_ = true;
  }
  sourceBorrowed_ = !REALLockString(s);
  source_ = s;
  lengthASCII_ = lengthUTF8_ = lengthUTF16_ = lengthUTF32_ = -1;
  dataASCII_ = dataUTF8_ = nullptr;
  dataUTF16_ = nullptr;
  dataUTF32_ = nullptr;
}

rbText::~rbText() {
  if (source_ != nullptr && !sourceBorrowed_) REALUnlockString(source_);
  for (int form = 0; form < kFormCount; ++form) ReleaseForm(static_cast<Form>(form));
  if (dataUTF32_ != nullptr && dataUTF32_ != EmptyBufferUInt32) {
    std::free(const_cast<uint32_t*>(dataUTF32_));
  }
  ClearToNil();
}

void rbText::ClearToNil() {
  source_ = nullptr;
  sourceBorrowed_ = false;
  sourceIsRaw_ = false;
  for (int form = 0; form < kFormCount; ++form) {
    converted_[form] = nullptr;
    records_[form] = REALstringData{};
    owned_[form] = false;
  }
  lengthASCII_ = lengthUTF8_ = lengthUTF16_ = lengthUTF32_ = 0;
  dataASCII_ = dataUTF8_ = kEmptyText;
  dataUTF16_ = reinterpret_cast<const unsigned char*>(EmptyBufferUInt16);
  dataUTF32_ = EmptyBufferUInt32;
}

// Fetches the source's text in `encoding` into the form's slot: a private copy from
// host version 2012.0 on, a converted string read in place before it. Raw bytes
// are fetched from a Mac OS Roman copy of them made for this fetch alone: the form
// is the host's own new copy or string either way, so the tagged copy, as large
// as the source, is dropped as soon as the host has read it rather than held for
// the life of the view.
bool rbText::Fetch(Form form, uint32_t encoding, const char** data, int32_t* byteLength) {
  ScopedHostString retagged;
  REALstringStruct* from = source_;
  if (sourceIsRaw_) {
    const StoredBytes raw = ReadStoredBytes(source_);
    retagged.reset(REALBuildUnicodeString(raw.data, raw.length, EncodingMacRoman));
    if (retagged.get() == nullptr) return false;
    from = retagged.get();
  }
  if (HostCopiesData()) {
    if (!REALGetStringData(from, encoding, &records_[form])) return false;
    owned_[form] = true;
    *data = static_cast<const char*>(records_[form].data);
    *byteLength = records_[form].length;
    return true;
  }
  converted_[form] = REALConvertString(from, encoding);
  if (converted_[form] == nullptr) return false;
  *data = converted_[form]->buffer + 1;
  *byteLength = converted_[form]->length;
  return true;
}

void rbText::FetchByteForm(Form form, uint32_t encoding, const char** data, int32_t* length) {
  if (*length >= 0) return;
  *length = 0;
  *data = kEmptyText;
  if (source_ == nullptr) return;
  const char* fetched = nullptr;
  int32_t fetchedLength = 0;
  if (Fetch(form, encoding, &fetched, &fetchedLength) && fetched != nullptr && fetchedLength > 0) {
    *data = fetched;
    *length = fetchedLength;
  }
}

int32_t rbText::LengthUTF8() {
  FetchByteForm(kUTF8, EncodingUTF8, &dataUTF8_, &lengthUTF8_);
  return lengthUTF8_;
}

const char* rbText::GetUTF8() {
  FetchByteForm(kUTF8, EncodingUTF8, &dataUTF8_, &lengthUTF8_);
  return dataUTF8_;
}

int32_t rbText::LengthASCII() {
  FetchByteForm(kASCII, EncodingASCII, &dataASCII_, &lengthASCII_);
  return lengthASCII_;
}

const char* rbText::GetASCII() {
  FetchByteForm(kASCII, EncodingASCII, &dataASCII_, &lengthASCII_);
  return dataASCII_;
}

void rbText::ConvertUTF16() {
  lengthUTF16_ = 0;
  dataUTF16_ = reinterpret_cast<const unsigned char*>(EmptyBufferUInt16);
  if (source_ == nullptr) return;
  const char* fetched = nullptr;
  int32_t byteLength = 0;
  if (!Fetch(kUTF16, EncodingUTF16, &fetched, &byteLength) || fetched == nullptr || byteLength < 2) return;

  const auto* units = reinterpret_cast<const unsigned char*>(fetched);
  int32_t count = byteLength / 2;
  auto firstUnit = [&units] {
    uint16_t unit;
    std::memcpy(&unit, units, sizeof unit);
    return unit;
  };
  // A byte-order mark leads the text at most once in each order; the units stay in
  // machine order even when a swapped mark is dropped.
  if (count >= 1 && firstUnit() == 0xFEFF) {
    units += 2;
    --count;
  }
  if (count >= 1 && firstUnit() == 0xFFFE) {
    units += 2;
    --count;
  }
  if (count > 0) {
    dataUTF16_ = units;
    lengthUTF16_ = count;
  }
}

void rbText::ConvertUTF32() {
  if (lengthUTF32_ >= 0) return;
  if (lengthUTF16_ < 0) ConvertUTF16();
  dataUTF32_ = EmptyBufferUInt32;
  lengthUTF32_ = 0;
  const int32_t count = lengthUTF16_;
  if (count == 0) return;
  WidenUTF16(count);
  // The 32-bit form was the UTF-16 form's only reader: it goes now, not with the
  // view, so the two are never held longer than the widening takes.
  ReleaseForm(kUTF16);
  dataUTF16_ = reinterpret_cast<const unsigned char*>(EmptyBufferUInt16);
}

void rbText::WidenUTF16(int32_t count) {
  // Zero-filled, so the four units after the content are its terminator.
  const int64_t blockBytes = zrv::WideFormBytes(count);
  if (blockBytes < 0 || BufferFaulted(static_cast<size_t>(blockBytes))) return;
  auto* block = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(blockBytes), 1));
  if (block == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t unit;
    std::memcpy(&unit, dataUTF16_ + 2 * static_cast<size_t>(i), sizeof unit);
    block[i] = unit;  // surrogates stay single units
  }
  dataUTF32_ = block;
  lengthUTF32_ = count;
}

void rbText::ReleaseForm(Form form) {
  if (converted_[form] != nullptr) REALUnlockString(converted_[form]);
  converted_[form] = nullptr;
  if (owned_[form]) REALDisposeStringData(&records_[form]);
  owned_[form] = false;
  records_[form] = REALstringData{};
}

int32_t rbText::LengthWChar() {
  ConvertUTF32();
  return lengthUTF32_;
}

const uint32_t* rbText::GetWChar() {
  ConvertUTF32();
  return dataUTF32_;
}
