// Text views of host strings.
//
// `rbText` reads one string argument of one call as UTF-8 bytes, ASCII bytes or
// 32-bit code units. Each form is fetched on first use and kept until the view is
// destroyed: from host version 2012.0 on as a private copy (`REALGetStringData`),
// below that (or when the host reported no version) as a converted host string read
// in place. Raw bytes (EncodingNone) are read as Mac OS Roman text. The 32-bit form
// is made from the UTF-16 form with a leading 0xFEFF and then a leading 0xFFFE
// dropped, and holds one unit per UTF-16 unit (surrogates are not combined); the
// UTF-16 form, which nothing else reads, is released as soon as it is made.
//
// A view holds its forms until it is destroyed, so a function that builds a result
// as large as its input destroys the view first, once it has read the form.
//
// Every byte form is followed by a zero byte; the 32-bit form by four zero units. A
// form the host cannot give is empty, and stays so for the life of the view.
//
// `rbData` reads the stored bytes of a string without any conversion.
#ifndef ZRV_PLUGIN_HOSTSTRING_TEXT_VIEWS_H_
#define ZRV_PLUGIN_HOSTSTRING_TEXT_VIEWS_H_

#include <cstdint>

#include "rb_plugin_interface.h"

namespace zrv {

// The bytes of the block that holds a 32-bit form of `count` units and the four
// zero units after them, or -1 when it would pass the signed 32-bit range.
constexpr int64_t WideFormBytes(int32_t count) {
  const int64_t bytes = 4 * (int64_t{count} + 4);
  return bytes > INT32_MAX ? -1 : bytes;
}

}  // namespace zrv

class rbData {
 public:
  explicit rbData(REALstringStruct* s);
  ~rbData();
  rbData(const rbData&) = delete;
  rbData& operator=(const rbData&) = delete;

  REALstringStruct* source;  // held with a reference of its own, below 2012.0 only
  REALstringData record;
  bool recordOwned;
  const char* data;  // the stored bytes; nil for nil or a failed copy
  int32_t length;

 private:
  void Clear();
};

class rbText {
 public:
  explicit rbText(REALstringStruct* s);
  ~rbText();
  rbText(const rbText&) = delete;
  rbText& operator=(const rbText&) = delete;

  int32_t LengthUTF8();
  const char* GetUTF8();
  int32_t LengthASCII();
  const char* GetASCII();
  int32_t LengthWChar();
  const uint32_t* GetWChar();

 private:
  enum Form { kASCII, kUTF8, kUTF16, kFormCount };

  void ClearToNil();
  bool Fetch(Form form, uint32_t encoding, const char** data, int32_t* byteLength);
  void FetchByteForm(Form form, uint32_t encoding, const char** data, int32_t* length);
  void ConvertUTF16();
  void ConvertUTF32();
  void WidenUTF16(int32_t count);
  // Gives the form's string or copy back to the host.
  void ReleaseForm(Form form);

  REALstringStruct* source_;
  bool sourceBorrowed_;  // the host could not add a reference; none is dropped
  bool sourceIsRaw_;     // raw bytes, fetched from a Mac OS Roman copy
  REALstringStruct* converted_[kFormCount];
  int32_t lengthASCII_;
  int32_t lengthUTF8_;
  int32_t lengthUTF16_;
  int32_t lengthUTF32_;
  const char* dataASCII_;
  const char* dataUTF8_;
  const unsigned char* dataUTF16_;  // machine-order units, possibly unaligned
  const uint32_t* dataUTF32_;
  REALstringData records_[kFormCount];
  bool owned_[kFormCount];
};

#endif  // ZRV_PLUGIN_HOSTSTRING_TEXT_VIEWS_H_
