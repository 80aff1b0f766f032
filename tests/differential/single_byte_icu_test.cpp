// The single-byte codecs held against ICU's converters for Windows-1252 and
// ISO 8859-1, byte by byte and character by character. ICU's tables are the
// Unicode Consortium's mappings for both sets, the ones the codecs' tables follow.
// ICU's Windows-1252 converter goes further on five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D): it maps them to the C1 controls of the
// same value, as Windows itself does. The plug-in gives those bytes no character:
// they decode to NUL, and the controls U+0081 ... U+009D have no byte and are
// dropped. The tests expect exactly that on those five and ICU's answer elsewhere.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <optional>
#include <string>

#include "first_difference.h"
#include "plugin_fixture.h"
#include "utf8.h"

namespace zrv::testing {
namespace {

constexpr int kUndefinedInCP1252[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool UndefinedInCP1252(int b) {
  for (int u : kUndefinedInCP1252) {
    if (u == b) return true;
  }
  return false;
}

using reference::Utf8;

// One ICU converter that stops at anything it cannot map, so that "no mapping"
// is an answer rather than a substitute character.
class Converter {
 public:
  explicit Converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    cnv_ = ucnv_open(name, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << "ICU has no converter " << name << ": " << u_errorName(status);
    if (cnv_ == nullptr) return;
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (cnv_ != nullptr) ucnv_close(cnv_);
  }
  bool ok() const { return cnv_ != nullptr; }

  // The character ICU reads for byte b, or nullopt when it maps none.
  std::optional<char32_t> Decode(int b) {
    const char in = static_cast<char>(b);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(cnv_);
    const int32_t n = ucnv_toUChars(cnv_, out, 4, &in, 1, &status);
    if (U_FAILURE(status) || n != 1) return std::nullopt;
    return static_cast<char32_t>(out[0]);
  }
  // The byte ICU writes for a character, or nullopt when it has none. ICU's
  // fallback (best-fit) mappings stay off, as they are by default.
  std::optional<int> Encode(char32_t c) {
    UChar in[2];
    int32_t units = 0;
    if (c < 0x10000) {
      in[units++] = static_cast<UChar>(c);
    } else {
      in[units++] = static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10));
      in[units++] = static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    char out[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(cnv_);
    const int32_t n = ucnv_fromUChars(cnv_, out, sizeof out, in, units, &status);
    if (U_FAILURE(status) || n != 1) return std::nullopt;
    return static_cast<unsigned char>(out[0]);
  }

 private:
  UConverter* cnv_ = nullptr;
};

struct CharacterSet {
  const char* icu_name;
  const char* encode_row;
  const char* decode_row;
  bool cp1252;
};
constexpr CharacterSet kSets[] = {
    {"windows-1252", "EncodingToCP1252ZRV", "DecodingFromCP1252ZRV", true},
    {"ISO-8859-1", "EncodingToISO8859ZRV", "DecodingFromISO8859ZRV", false},
};

using SingleByteIcuTest = PluginTest;

TEST_F(SingleByteIcuTest, EveryByteDecodesAsIcuReadsIt) {
  for (const CharacterSet& set : kSets) {
    SCOPED_TRACE(set.icu_name);
    Converter icu(set.icu_name);
    ASSERT_TRUE(icu.ok());
    std::string all_bytes, all_want;
    for (int b = 0; b < 256; ++b) {
      const std::optional<char32_t> icu_char = icu.Decode(b);
      std::string want;
      if (set.cp1252 && UndefinedInCP1252(b)) {
        // ICU's converter maps these to C1 controls; the plug-in reads NUL.
        EXPECT_EQ(icu_char, std::optional<char32_t>(static_cast<char32_t>(b))) << "byte " << b;
        want = std::string(1, '\0');
      } else {
        ASSERT_TRUE(icu_char.has_value()) << "ICU maps no character to byte " << b;
        want = Utf8(*icu_char);
      }
      const std::string byte(1, static_cast<char>(b));
      const StringResult got = CallString(set.decode_row, {Raw(byte)});
      EXPECT_EQ(got.bytes, want) << "byte 0x" << Hex(byte);
      EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8});
      all_bytes += byte;
      all_want += want;
    }
    // All of them in one string, whatever the string's own encoding tag says.
    EXPECT_TRUE(SameBytes(CallBytes(set.decode_row, {Raw(all_bytes)}), all_want));
    EXPECT_TRUE(SameBytes(CallBytes(set.decode_row, {Tagged(all_bytes, EncodingUTF8)}), all_want));
  }
}

TEST_F(SingleByteIcuTest, EveryBmpCharacterEncodesAsIcuWritesIt) {
  for (const CharacterSet& set : kSets) {
    SCOPED_TRACE(set.icu_name);
    Converter icu(set.icu_name);
    ASSERT_TRUE(icu.ok());
    std::string text, want;
    int mapped = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;  // surrogates are no characters
      int byte = icu.Encode(c).value_or(-1);  // -1: no byte
      if (set.cp1252 && byte >= 0 && UndefinedInCP1252(byte)) {
        // ICU writes the C1 control back to its byte; the plug-in has no byte for it.
        EXPECT_EQ(static_cast<char32_t>(byte), c);
        byte = -1;
      }
      text += Utf8(c);
      if (byte >= 0) {
        want += static_cast<char>(byte);
        ++mapped;
      }
      // Characters one at a time below U+2200, the range in which both sets have
      // bytes: dropped ones give nil alone, mapped ones their byte.
      if (c < 0x2200) {
        const std::optional<std::string> alone = CallBytes(set.encode_row, {Text(Utf8(c))});
        if (byte >= 0) {
          EXPECT_EQ(alone, std::string(1, static_cast<char>(byte))) << "U+" << std::hex << uint32_t{c};
        } else {
          EXPECT_EQ(alone, std::nullopt) << "U+" << std::hex << uint32_t{c};
        }
      }
    }
    EXPECT_EQ(mapped, set.cp1252 ? 251 : 256);
    // Characters above the plane have no byte in either set, for ICU as for the
    // plug-in, which drops each of their surrogates.
    for (char32_t c : {U'\U00010000', U'\U0001F600', U'\U0010FFFF'}) {
      EXPECT_FALSE(icu.Encode(c).has_value());
      text += Utf8(c);
    }
    const StringResult got = CallString(set.encode_row, {Text(text)});
    EXPECT_TRUE(SameBytes(got.bytes, want));
    EXPECT_EQ(got.encoding, uint32_t{EncodingNone});
    // The same text handed over in UTF-16 and UTF-32.
    EXPECT_TRUE(SameBytes(CallBytes(set.encode_row, {Encoded(text, EncodingUTF16)}), want));
    EXPECT_TRUE(SameBytes(CallBytes(set.encode_row, {Encoded(text, EncodingUTF32)}), want));
  }
}

}  // namespace
}  // namespace zrv::testing
