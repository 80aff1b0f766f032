// Feeds each input through every transfer codec of the plug-in (hex, hex dump, URL,
// quoted-printable), through the host boundary. Checks every result against the
// plain models, every round trip (hex and URL give the bytes back, quoted-printable
// gives them back with each line break as one LF), and that no call leaks or
// double-releases a reference. The first bytes also choose the parameters: the dump
// layout, the URL options and the quoted-printable line length.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "transfer_reference.h"

namespace {

using zrv::fuzz::CallString;
using zrv::fuzz::ExpectSame;
using zrv::fuzz::Fail;
using zrv::fuzz::Raw;
namespace reference = zrv::reference;

// The byte at `i`, or 0 past the end.
uint8_t ParameterByte(std::string_view in, size_t i) {
  return i < in.size() ? static_cast<uint8_t>(in[i]) : 0;
}

void CheckHex(std::string_view in) {
  const std::optional<std::string> hex = CallString("EncodingToHexZRV", {Raw(in)});
  ExpectSame("EncodingToHexZRV", hex, reference::HexEncode(in));
  if (hex.has_value()) {
    ExpectSame("hex round trip", CallString("DecodingFromHexZRV", {Raw(*hex)}), std::string(in));
  }
  ExpectSame("DecodingFromHexZRV", CallString("DecodingFromHexZRV", {Raw(in)}), reference::HexDecode(in));
}

void CheckHexDump(std::string_view in) {
  // Group lengths across the fixed-size copy width (16), pieces cut from the input
  // itself so that they hold any byte, zero included.
  const int32_t hexlen = 1 + ParameterByte(in, 0) % 40;
  const int32_t linelen = 1 + ParameterByte(in, 1) % 20;
  const size_t piece_lengths = ParameterByte(in, 2);
  auto piece = [&](size_t index) -> std::string_view {
    constexpr size_t kLengths[] = {0, 1, 3, 17};
    const size_t length = kLengths[(piece_lengths >> (2 * index)) & 3];
    const size_t start = 3 + 5 * index;
    if (start >= in.size()) return {};
    return in.substr(start, length);
  };
  const std::string_view linestart = piece(0), lineend = piece(1), spacer = piece(2), filler = piece(3);
  ExpectSame("HexstringZRV",
             CallString("HexstringZRV", {Raw(in), hexlen, linelen, Raw(linestart), Raw(lineend),
                                         Raw(spacer), Raw(filler)}),
             in.empty() ? std::string()
                        : reference::HexDump(in, hexlen, linelen, linestart, lineend, spacer, filler));
}

void CheckUrl(std::string_view in) {
  for (int32_t options : {0, 1, 2}) {
    const std::optional<std::string> encoded = CallString("EncodingToURLZRV", {Raw(in), options});
    ExpectSame("EncodingToURLZRV", encoded, reference::UrlEncode(in, options));
    if (encoded.has_value()) {
      ExpectSame("URL round trip", CallString("DecodingFromURLZRV", {Raw(*encoded), options}),
                 std::string(in));
    }
  }
  const int32_t options = static_cast<int8_t>(ParameterByte(in, 0));
  ExpectSame("EncodingToURLZRV with any options", CallString("EncodingToURLZRV", {Raw(in), options}),
             reference::UrlEncode(in, options));
  ExpectSame("DecodingFromURLZRV", CallString("DecodingFromURLZRV", {Raw(in), options}),
             reference::UrlDecode(in, options));
}

void CheckQuotedPrintable(std::string_view in) {
  // The plug-in keeps the last line length of 2 or more across calls; so does this
  // model of it.
  static int64_t line_length = 72;
  const uint8_t choice = ParameterByte(in, 1);
  std::optional<std::string> encoded;
  if (choice % 8 == 0) {
    line_length = 72;
    encoded = CallString("EncodingToQuotedPrintableZRV", {Raw(in)});
  } else {
    // 0 and 1 keep the setting; a few long lengths besides the short ones.
    const int32_t asked = choice >= 250 ? INT32_MAX - (255 - choice) : choice % 100;
    if (asked >= 2) line_length = asked;
    encoded = CallString("EncodingToQuotedPrintableZRV", {Raw(in), asked});
  }
  ExpectSame("EncodingToQuotedPrintableZRV", encoded, reference::QuotedPrintableEncode(in, line_length));
  if (encoded.has_value()) {
    ExpectSame("quoted-printable round trip",
               CallString("DecodingFromQuotedPrintableZRV", {Raw(*encoded)}),
               reference::NormaliseLineBreaks(in));
  }
  ExpectSame("DecodingFromQuotedPrintableZRV", CallString("DecodingFromQuotedPrintableZRV", {Raw(in)}),
             reference::QuotedPrintableDecode(in));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zrv::fuzz::CurrentInput current(data, size);
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  try {
    CheckHex(in);
    CheckHexDump(in);
    CheckUrl(in);
    CheckQuotedPrintable(in);
  } catch (const std::exception& e) {
    Fail(std::string("the host refused a call: ") + e.what());
  }
  return 0;
}
