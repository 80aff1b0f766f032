// Drives every transfer codec of the plug-in (hex, hex dump, URL, URL components,
// quoted-printable) through the host boundary with a sequence of calls cut from the
// input. Every
// result is held to the plain models, carries its codec's encoding, and comes back
// through its decoder (hex and URL give the bytes back, quoted-printable gives them
// back with each line break as one LF). The codecs read stored bytes, so a string's
// encoding tag must change nothing; the tags are cut all the same, to make sure of
// it, except for the URL component codec, which reads text in other encodings as
// the host's UTF-8 form of it. Calls follow each other within an input and across
// inputs, as the
// quoted-printable line length and the URL table persist between calls.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "transfer_reference.h"
#include "url_component_reference.h"

namespace {

using zrv::fuzz::Arg;
using zrv::fuzz::CallString;
using zrv::fuzz::Converted;
using zrv::fuzz::Cutter;
using zrv::fuzz::ExpectSame;
using zrv::fuzz::Fail;
using zrv::fuzz::HostKind;
using zrv::fuzz::Raw;
namespace reference = zrv::reference;

// Longer strings add no new path to these codecs, only time.
constexpr size_t kMaxString = 16 * 1024;
// Hex dumps up to this size are compared with the model; larger ones that still
// fit are skipped (they are valid, only slow), and ones past the signed 32-bit
// range must give nil.
constexpr int64_t kLargestDumpChecked = int64_t{1} << 22;

// The line length the plug-in keeps between calls, one per loaded copy.
int64_t line_length[3] = {72, 72, 72};
int64_t& LineLength() { return line_length[static_cast<int>(zrv::fuzz::CurrentHost())]; }

std::string Stored(const Arg& a) { return a.bytes; }

void HexEncode(Cutter& c) {
  const Arg s = c.String();
  const uint32_t retag = zrv::fuzz::kEncodings[c.Byte() % 7];  // the hex text's tag on its way back
  const std::optional<std::string> hex = CallString("EncodingToHexZRV", {s.value()}, EncodingASCII);
  ExpectSame("EncodingToHexZRV", hex, reference::HexEncode(Stored(s)));
  if (hex.has_value()) {
    ExpectSame("hex round trip", CallString("DecodingFromHexZRV", {Arg::Of(*hex, retag).value()}), Stored(s));
  }
}

void HexDecode(Cutter& c) {
  const Arg s = c.String();
  ExpectSame("DecodingFromHexZRV", CallString("DecodingFromHexZRV", {s.value()}, EncodingNone),
             reference::HexDecode(Stored(s)));
}

void HexDump(Cutter& c) {
  const Arg input = c.String();
  const int32_t hexlen = c.Integer();
  const int32_t linelen = c.Integer();
  const Arg linestart = c.String(), lineend = c.String(), spacer = c.String(), filler = c.String();
  // What the dump must give: nil for refused arguments and for sizes past the
  // signed 32-bit range, else the model's text; dumps that fit but are large are
  // skipped, as they would only take time.
  std::string want;
  if (hexlen > 0 && linelen > 0 && !input.nil) {
    const int64_t digits = 2 * static_cast<int64_t>(input.bytes.size());
    const int64_t fill = filler.bytes.empty() ? 1 : static_cast<int64_t>(filler.bytes.size());
    const int64_t line_digits = int64_t{hexlen} * linelen;
    const int64_t lines = digits == 0 ? 0 : (digits + line_digits - 1) / line_digits;
    const int64_t line_bytes = static_cast<int64_t>(linestart.bytes.size()) + line_digits +
                               int64_t{linelen - 1} * static_cast<int64_t>(spacer.bytes.size()) +
                               static_cast<int64_t>(lineend.bytes.size());
    // Divisions in place of products, which could pass the 64-bit range.
    const bool too_large = line_digits > (INT32_MAX - digits) / fill || (lines > 0 && line_bytes > INT32_MAX / lines);
    if (!too_large) {
      if (digits + fill * line_digits > kLargestDumpChecked || lines * line_bytes > kLargestDumpChecked) return;
      want = reference::HexDump(input.bytes, hexlen, linelen, linestart.bytes, lineend.bytes, spacer.bytes,
                                filler.bytes);
    }
  }
  ExpectSame("HexstringZRV",
             CallString("HexstringZRV",
                        {input.value(), hexlen, linelen, linestart.value(), lineend.value(), spacer.value(),
                         filler.value()},
                        EncodingASCII),
             want);
}

void UrlEncode(Cutter& c, bool with_options) {
  const Arg s = c.String();
  const int32_t options = with_options ? c.Integer() : 0;
  const std::optional<std::string> encoded =
      with_options ? CallString("EncodingToURLZRV", {s.value(), options}, EncodingASCII)
                   : CallString("EncodingToURLZRV", {s.value()}, EncodingASCII);
  ExpectSame("EncodingToURLZRV", encoded, reference::UrlEncode(Stored(s), options));
  // The decoder gives the bytes back for options 0 to 2 (with 3 a plus sign that
  // the encoder kept comes back as a space).
  if (encoded.has_value() && (options & 3) != 3) {
    ExpectSame("URL round trip", CallString("DecodingFromURLZRV", {Raw(*encoded), options & 3}), Stored(s));
  }
}

void UrlDecode(Cutter& c, bool with_options) {
  const Arg s = c.String();
  const int32_t options = with_options ? c.Integer() : 0;
  const std::optional<std::string> decoded =
      with_options ? CallString("DecodingFromURLZRV", {s.value(), options}, EncodingNone)
                   : CallString("DecodingFromURLZRV", {s.value()}, EncodingNone);
  ExpectSame("DecodingFromURLZRV", decoded, reference::UrlDecode(Stored(s), options));
}

// The bytes the URL component codec reads: UTF-8 text and raw bytes as stored,
// other text as the host's UTF-8 form; nullopt when the host gives none.
std::optional<std::string> ComponentBytes(const Arg& a) {
  if (a.nil) return std::nullopt;
  if (a.encoding == EncodingUTF8 || a.encoding == EncodingNone) return a.bytes;
  return Converted(a, EncodingUTF8);
}

void UrlComponentEncode(Cutter& c) {
  const Arg s = c.String();
  const int32_t form = c.Integer();
  const std::optional<std::string> encoded = CallString("EncodingToURLComponentZRV", {s.value(), form}, EncodingUTF8);
  const std::optional<std::string> bytes = ComponentBytes(s);
  ExpectSame("EncodingToURLComponentZRV", encoded, reference::UrlComponentEncode(bytes.value_or(""), form));
  // Every form comes back through the strict decoder, "+" as a space where the
  // form writes a space so.
  if (encoded.has_value() && !zrv::fuzz::EntryFailing()) {
    ExpectSame("URL component round trip",
               CallString("DecodingFromURLStrictZRV", {Raw(*encoded), form == 2 || form == 3}, EncodingNone),
               bytes.value_or(""));
  }
}

void UrlStrictDecode(Cutter& c) {
  const Arg s = c.String();
  const bool plus_is_space = (c.Byte() & 1) != 0;
  const std::optional<std::string> bytes = ComponentBytes(s);
  const std::optional<std::string> want = reference::UrlStrictDecode(bytes.value_or(""), plus_is_space);
  ExpectSame("DecodingFromURLStrictZRV",
             CallString("DecodingFromURLStrictZRV", {s.value(), plus_is_space}, EncodingNone), want.value_or(""));
}

void UrlMalformedOffset(Cutter& c) {
  const Arg s = c.String();
  const int32_t got = zrv::fuzz::CallInteger("URLMalformedOffsetZRV", {s.value()});
  if (zrv::fuzz::EntryFailing()) return;
  zrv::fuzz::ExpectEqual("URLMalformedOffsetZRV", got, reference::UrlMalformedOffset(ComponentBytes(s).value_or("")));
}

void QuotedPrintableEncode(Cutter& c, bool with_length) {
  const Arg s = c.String();
  std::optional<std::string> encoded;
  if (with_length) {
    const int32_t asked = c.Integer();
    // 0, 1 and negative lengths keep the setting; a nil string still changes it.
    if (asked >= 2) LineLength() = asked;
    encoded = CallString("EncodingToQuotedPrintableZRV", {s.value(), asked}, EncodingASCII);
  } else {
    LineLength() = 72;
    encoded = CallString("EncodingToQuotedPrintableZRV", {s.value()}, EncodingASCII);
  }
  ExpectSame("EncodingToQuotedPrintableZRV", encoded, reference::QuotedPrintableEncode(Stored(s), LineLength()));
  if (encoded.has_value()) {
    ExpectSame("quoted-printable round trip", CallString("DecodingFromQuotedPrintableZRV", {Raw(*encoded)}),
               reference::NormaliseLineBreaks(Stored(s)));
  }
}

void QuotedPrintableDecode(Cutter& c) {
  const Arg s = c.String();
  ExpectSame("DecodingFromQuotedPrintableZRV",
             CallString("DecodingFromQuotedPrintableZRV", {s.value()}, EncodingASCII),
             reference::QuotedPrintableDecode(Stored(s)));
}

// The RFC 2045 encoder: every line within its length, and both directions give
// the input back (binary) or the input with each line break as the line end.
void QuotedPrintableRfcEncode(Cutter& c) {
  const Arg s = c.String();
  const int32_t lineLength = c.Integer();
  const int32_t options = c.Integer();
  const std::optional<std::string> encoded =
      CallString("EncodingToQuotedPrintableRFCZRV", {s.value(), lineLength, options}, EncodingUTF8);
  const bool refused = lineLength < 4 || lineLength > 998 || options < 0 || options > 7 || Stored(s).empty();
  if (refused) {
    if (encoded.has_value()) Fail("EncodingToQuotedPrintableRFCZRV encoded with refused arguments");
    return;
  }
  if (!encoded.has_value()) {
    if (!zrv::fuzz::EntryFailing()) Fail("EncodingToQuotedPrintableRFCZRV gave nil");
    return;
  }
  const std::string lineEnd = (options & 2) != 0 ? "\n" : "\r\n";
  size_t from = 0;
  while (from <= encoded->size()) {
    size_t at = encoded->find(lineEnd, from);
    if (at == std::string::npos) at = encoded->size();
    if (at - from > static_cast<size_t>(lineLength)) Fail("a line longer than the line length");
    from = at + lineEnd.size();
  }
  std::string want;
  const std::string in = Stored(s);
  for (size_t i = 0; i < in.size(); ++i) {
    if ((options & 1) == 0 && (in[i] == '\r' || in[i] == '\n')) {
      if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
      want += lineEnd;
    } else {
      want += in[i];
    }
  }
  ExpectSame("RFC quoted-printable round trip",
             CallString("DecodingFromQuotedPrintableRFCZRV", {Raw(*encoded)}, EncodingNone), want);
  const std::optional<std::string> report =
      CallString("QuotedPrintableProblemsZRV", {Raw(*encoded), lineLength}, EncodingUTF8);
  // A split sequence is allowed without the option, and a broken one (a lead byte
  // without its continuation bytes) is never kept whole.
  if (report.has_value() && report->find("split") == std::string::npos) Fail("the checker found a fault: " + *report);
}

// The RFC 2045 decoder and the checker on anything: never longer than the input.
void QuotedPrintableRfcDecode(Cutter& c) {
  const Arg s = c.String();
  const std::optional<std::string> decoded =
      CallString("DecodingFromQuotedPrintableRFCZRV", {s.value()}, EncodingNone);
  if (decoded.has_value() && decoded->size() > Stored(s).size()) Fail("decoding lengthened the text");
  CallString("QuotedPrintableProblemsZRV", {s.value(), c.Integer()}, EncodingUTF8);
}

void QuotedPrintableRfc(Cutter& c) {
  if ((c.Byte() & 1) == 0) {
    QuotedPrintableRfcEncode(c);
  } else {
    QuotedPrintableRfcDecode(c);
  }
}

void RunOne(Cutter& c) {
  // The codes of the first ten functions repeat up to 31 (a code picks function
  // code % 10), as the committed inputs were cut; the URL component codec took the
  // last three codes, whose functions keep their lower codes, and the RFC 2045
  // codec the one before them (a byte after it picks the function).
  const int code = zrv::fuzz::NextCall(c, 32);
  if (code == 28) {
    QuotedPrintableRfc(c);
    return;
  }
  switch (code >= 29 ? code - 19 : code % 10) {
    case 0: HexEncode(c); break;
    case 1: HexDecode(c); break;
    case 2: HexDump(c); break;
    case 3: UrlEncode(c, false); break;
    case 4: UrlEncode(c, true); break;
    case 5: UrlDecode(c, false); break;
    case 6: UrlDecode(c, true); break;
    case 7: QuotedPrintableEncode(c, false); break;
    case 8: QuotedPrintableEncode(c, true); break;
    case 9: QuotedPrintableDecode(c); break;
    case 10: UrlComponentEncode(c); break;
    case 11: UrlStrictDecode(c); break;
    default: UrlMalformedOffset(c); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zrv::fuzz::RunCalls(data, size, kMaxString, RunOne);
  return 0;
}
