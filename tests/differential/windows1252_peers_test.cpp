// The WHATWG Windows-1252 codec held against ICU's windows-1252 converter
// (in-process) and Python's cp1252 codec with the five bytes it leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) read and written as the C1 controls of the same
// value, as the WHATWG index has them. The encoder's three ways with a character
// without a byte are Python's "ignore", "replace" and "xmlcharrefreplace" and
// ICU's skip, "?" substitution and decimal XML escape. Text that is not well-formed
// UTF-8 is Python's "replace" reading of it (one U+FFFD per maximal subpart), and
// also the host's: the encoder's result on such UTF-8 equals its result on the
// host's UTF-16 conversion of it. Inputs: every byte, every code point, random
// bytes, random text of mixed scripts with malformed pieces, and the documents of
// this machine.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "first_difference.h"
#include "machine_documents.h"
#include "plugin_fixture.h"
#include "python_codec.h"
#include "test_seed.h"
#include "web_inputs.h"

namespace zrv::testing {
namespace {

constexpr size_t kDocumentBudget = size_t{1} << 20;

// Python's cp1252 with the five undefined bytes as C1 controls, and the encoder's
// three modes (MODE is replaced).
constexpr const char* kPythonDecode =
    "import codecs\n"
    "def _c1(e):\n"
    "    return chr(e.object[e.start]), e.start + 1\n"
    "codecs.register_error('c1', _c1)\n"
    "def f(d): return d.decode('cp1252', 'c1').encode('utf-8')";

std::string PythonEncode(int32_t mode) {
  return "import codecs\n"
         "FIVE = {0x81, 0x8D, 0x8F, 0x90, 0x9D}\n"
         "MODE = " + std::to_string(mode) + "\n"
         "def _unmappable(e):\n"
         "    out = []\n"
         "    for c in e.object[e.start:e.end]:\n"
         "        if ord(c) in FIVE: out.append(bytes([ord(c)]))\n"
         "        elif MODE == 1: out.append(b'?')\n"
         "        elif MODE == 2: out.append(b'&#%d;' % ord(c))\n"
         "    return b''.join(out), e.end\n"
         "codecs.register_error('whatwg', _unmappable)\n"
         "def f(d): return d.decode('utf-8', 'replace').encode('cp1252', 'whatwg')";
}

// ICU's windows-1252 converter, the encoder's modes as ICU's callbacks.
class IcuWindows1252 {
 public:
  IcuWindows1252() {
    UErrorCode status = U_ZERO_ERROR;
    cnv_ = ucnv_open("windows-1252", &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  ~IcuWindows1252() {
    if (cnv_ != nullptr) ucnv_close(cnv_);
  }
  IcuWindows1252(const IcuWindows1252&) = delete;
  IcuWindows1252& operator=(const IcuWindows1252&) = delete;

  std::string Decode(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(cnv_);
    std::u16string units(bytes.size() + 1, u'\0');
    const int32_t n = ucnv_toUChars(cnv_, reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return Utf8Of(units.data(), n);
  }

  std::string Encode(const std::string& utf8, int32_t mode) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(cnv_);
    if (mode == 0) {
      ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
    } else if (mode == 1) {
      ucnv_setSubstChars(cnv_, "?", 1, &status);
      ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    } else {
      ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &status);
    }
    const std::u16string units = Utf16Of(utf8);
    std::string out(units.size() * 10 + 16, '\0');
    const int32_t n = ucnv_fromUChars(cnv_, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(units.data()),
                                      static_cast<int32_t>(units.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<size_t>(n));
    return out;
  }

 private:
  static std::string Utf8Of(const char16_t* units, int32_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(static_cast<size_t>(count) * 3 + 1, '\0');
    int32_t n = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n, reinterpret_cast<const UChar*>(units), count,
                &status);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  static std::u16string Utf16Of(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t n = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<size_t>(n));
    return out;
  }

  UConverter* cnv_ = nullptr;
};

// Whether well-formed UTF-8 `utf8` holds a code point that Unicode counts as
// default-ignorable.
bool HoldsDefaultIgnorable(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    UChar32 c = n == 1 ? lead : lead & (0x3F >> (n - 1));
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  }
  return false;
}

// Every code point but the surrogates, in UTF-8, a few thousand to a text.
std::vector<std::string> EveryCodePoint() {
  std::vector<std::string> texts(1);
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string& s = texts.back();
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      s += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      s += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    if (s.size() > 60000) texts.emplace_back();
  }
  return texts;
}

using Windows1252PeersTest = PluginTest;

TEST_F(Windows1252PeersTest, DecoderMatchesIcuAndPython) {
  const ScopedTestSeed seed(20261234);
  std::mt19937_64 rng(seed.seed());
  std::vector<std::string> inputs;
  std::string every_byte;
  for (int b = 0; b < 256; ++b) {
    inputs.emplace_back(1, static_cast<char>(b));
    every_byte += static_cast<char>(b);
  }
  inputs.push_back(every_byte);
  for (std::string& s : RandomByteStrings(rng)) inputs.push_back(std::move(s));
  for (std::string& s : WebTexts(rng, true)) inputs.push_back(std::move(s));
  for (std::string& s : MachineDocuments(kDocumentBudget)) inputs.push_back(std::move(s));
  const auto python = RunPython(kPythonDecode, inputs);
  ASSERT_TRUE(python.has_value()) << "python3 could not be run";
  IcuWindows1252 icu;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i) + ": " + Hex(inputs[i].substr(0, 48)));
    // The stored bytes, whatever the tag.
    const StringResult got = CallString("DecodingFromWindows1252ZRV", {Raw(inputs[i])});
    EXPECT_TRUE(SameBytes(got.bytes, (*python)[i]));
    EXPECT_TRUE(SameBytes(got.bytes, icu.Decode(inputs[i])));
    if (got.bytes.has_value()) {
      EXPECT_EQ(got.encoding, uint32_t{EncodingUTF8});
    }
    if (i % 7 == 0) {
      EXPECT_EQ(CallBytes("DecodingFromWindows1252ZRV", {Tagged(inputs[i], EncodingUTF16)}), got.bytes);
    }
  }
}

TEST_F(Windows1252PeersTest, EncoderMatchesPythonAndIcuInEveryMode) {
  const ScopedTestSeed seed(20261235);
  std::mt19937_64 rng(seed.seed());
  std::vector<std::string> inputs = EveryCodePoint();
  for (std::string& s : WebTexts(rng, true)) inputs.push_back(std::move(s));
  for (std::string& s : MachineDocuments(kDocumentBudget)) inputs.push_back(std::move(s));
  // Texts that the decoder wrote, which every mode must give back.
  for (const std::string& bytes : RandomByteStrings(rng)) {
    inputs.push_back(CallBytes("DecodingFromWindows1252ZRV", {Raw(bytes)}).value_or(""));
  }
  IcuWindows1252 icu;
  for (int32_t mode = 0; mode <= 2; ++mode) {
    SCOPED_TRACE("unmappable " + std::to_string(mode));
    const auto python = RunPython(PythonEncode(mode), inputs);
    ASSERT_TRUE(python.has_value()) << "python3 could not be run";
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE("input " + std::to_string(i) + ": " + Hex(inputs[i].substr(0, 48)));
      const StringResult got = CallString("EncodingToWindows1252ZRV", {Tagged(inputs[i], EncodingUTF8), mode});
      EXPECT_TRUE(SameBytes(got.bytes, (*python)[i]));
      if (got.bytes.has_value()) {
        EXPECT_EQ(got.encoding, uint32_t{EncodingNone});
      }
      // ICU's substitution and escape callbacks drop the default-ignorable code
      // points (U+FEFF, U+200B, the variation selectors, ...) rather than writing
      // anything for them, a rule of their own: texts holding one are held to
      // ICU in the drop mode alone.
      if (WellFormedUtf8(inputs[i]) && (mode == 0 || !HoldsDefaultIgnorable(inputs[i]))) {
        EXPECT_TRUE(SameBytes(got.bytes, icu.Encode(inputs[i], mode)));
      }
      // The host's own reading of the same text, well-formed or not.
      if (i % 3 == 0) {
        EXPECT_EQ(CallBytes("EncodingToWindows1252ZRV", {Encoded(inputs[i], EncodingUTF16), mode}), got.bytes);
      }
    }
  }
}

}  // namespace
}  // namespace zrv::testing
