/*
 * Connects the host's string functions to the URL component kernels. The four encoding tables are
 * built at compile time, so a call only picks one by its form number. Each entry point views the
 * string's bytes, returns early when there are none, and hands them to the kernel set chosen for
 * this CPU. The encoder and the decoder size their buffer for the worst case first, since the
 * kernels do no bounds checks on output. Kernel results that mean "malformed" or "none found"
 * become nil or -1 here.
 */
#include "transfer/url_component.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/digits.h"
#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "hoststring/utf8_bytes.h"
#include "transfer/url_component_kernels.h"

namespace {

using zrv::kHexPairs;
using zrv::UrlComponentForm;

constexpr std::string_view kAlphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The table of one form: `kept` beside the letters and digits is written as
// itself, the space as "+" when `spaceAsPlus`, every other byte escaped.
constexpr UrlComponentForm MakeForm(std::string_view kept, bool spaceAsPlus) {
  // Two views of one rule are filled here and must agree: `text` and `length` drive the scalar
  // encoder, `keptByLowNibble` the vector ones.
  UrlComponentForm form{};
  for (size_t b = 0; b < 256; ++b) {
    form.text[b] = {'%', kHexPairs[b][0], kHexPairs[b][1], '\0'};
    form.length[b] = 3;
  }
  auto keep = [&form](char c) {
    const auto b = static_cast<unsigned char>(c);
    form.text[b] = {c, '\0', '\0', '\0'};
    form.length[b] = 1;
    // "~" is 0x7E, so it sets bit 7 in row 14. A row has eight bits, so only characters below 128
    // can be kept.
    form.keptByLowNibble[b & 15] = static_cast<uint8_t>(form.keptByLowNibble[b & 15] | (1u << (b >> 4)));
  };
  for (char c : kAlphanumerics) keep(c);
  for (char c : kept) keep(c);
  // The space does not go through `keep`: its bit stays clear, so the vector encoders see it as an
  // escape and turn it into "+" themselves because of `spaceAsPlus`.
  if (spaceAsPlus) {
    form.text[' '] = {'+', '\0', '\0', '\0'};
    form.length[' '] = 1;
  }
  form.spaceAsPlus = spaceAsPlus;
  return form;
}

// In form order: RFC 3986's unreserved set, encodeURIComponent's, the form
// encoding's (the WHATWG URL standard's application/x-www-form-urlencoded set), and
// PHP urlencode's.
constexpr std::array<UrlComponentForm, zrv::kUrlComponentForms> kForms = {
    MakeForm("-._~", false),
    MakeForm("-._~!'()*", false),
    MakeForm("*-._", true),
    MakeForm("-._", true),
};
static_assert(kForms[0].length['~'] == 1 && kForms[0].length['*'] == 3 && kForms[0].text[' '][1] == '2');
static_assert(kForms[1].length['\''] == 1 && kForms[1].length[','] == 3);
static_assert(kForms[2].length['*'] == 1 && kForms[2].text[' '][0] == '+' && kForms[2].length['~'] == 3);
static_assert(kForms[3].length['*'] == 3 && kForms[3].text[' '][0] == '+' && kForms[3].text['+'][2] == 'B');
static_assert((kForms[0].keptByLowNibble['~' & 15] & (1u << ('~' >> 4))) != 0);
static_assert((kForms[0].keptByLowNibble['*' & 15] & (1u << ('*' >> 4))) == 0 &&
              (kForms[2].keptByLowNibble['*' & 15] & (1u << ('*' >> 4))) != 0);

}  // namespace

namespace zrv {

int64_t UrlComponentBufferBytes(int64_t length) {
  // The limit is 715,827,882, whose triple is 2,147,483,646. The slack comes on top in 64 bits,
  // and the written length still fits an int32_t.
  if (length < 0 || length > (int64_t{INT32_MAX} / 3)) return -1;
  return 3 * length + static_cast<int64_t>(kUrlComponentEncodeSlack);
}

}  // namespace zrv

REALstringStruct* EncodingToURLComponent(REALstringStruct* s, int32_t form) {
  if (form < 0 || form >= zrv::kUrlComponentForms) return nullptr;
  const zrv::Utf8Bytes in(s, zrv::Utf8Bytes::RawBytes::kAsStored);
  if (in.length() == 0) return nullptr;
  // Bound first: every byte can grow to three characters.
  const int64_t buffer_bytes = zrv::UrlComponentBufferBytes(static_cast<int64_t>(in.length()));
  if (buffer_bytes < 0) return nullptr;
  UninitializedBuffer<char> out(static_cast<size_t>(buffer_bytes));
  if (!out) return nullptr;
  const size_t written = zrv::ChosenUrlComponentKernels().encode(in.data(), in.length(), kForms[static_cast<size_t>(form)], out.get());
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(written), EncodingUTF8);
}

REALstringStruct* DecodingToURLStrict(REALstringStruct* s, uint8_t plusIsSpace) {
  const zrv::Utf8Bytes in(s, zrv::Utf8Bytes::RawBytes::kAsStored);
  if (in.length() == 0) return nullptr;
  // Every byte of output takes at least one byte of input.
  UninitializedBuffer<unsigned char> out(in.length());
  if (!out) return nullptr;
  const size_t written = zrv::ChosenUrlComponentKernels().decode(in.data(), in.length(), plusIsSpace != 0, out.get());
  // Must come before the cast below, because the marker shares the return value with the byte
  // count. Bytes decoded before the bad escape are dropped with the buffer.
  if (written == zrv::kUrlMalformed) return nullptr;
  return REALBuildUnicodeString(out.get(), static_cast<int32_t>(written), EncodingNone);
}

int32_t URLMalformedOffset(REALstringStruct* s) {
  const zrv::Utf8Bytes in(s, zrv::Utf8Bytes::RawBytes::kAsStored);
  if (in.length() == 0) return -1;
  const size_t at = zrv::ChosenUrlComponentKernels().findMalformed(in.data(), in.length());
  // The kernel reports "none" as the length: "a%41" gives 4, which becomes -1.
  return at == in.length() ? -1 : static_cast<int32_t>(at);
}
