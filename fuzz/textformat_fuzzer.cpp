// Drives every text-format function of the plug-in (byte-order marks, HTML entities
// and tags of both kinds, the plain conversions, the single-byte sets and WHATWG
// Windows-1252, the SQL helpers) through the host boundary with a sequence of calls
// cut from the input. Strings arrive tagged
// with every encoding the host knows, so each function meets its input the way it
// reads it: stored bytes, the host's UTF-16 conversion, or a text view's UTF-8 and
// ASCII forms (on today's host and on one below 2012.0). Every result is held to the
// plain models, fed with the same form of the input, and must carry its function's
// encoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "html_reference.h"
#include "single_byte_reference.h"
#include "sql_text_reference.h"
#include "windows1252_reference.h"

namespace {

using zrv::fuzz::Arg;
using zrv::fuzz::CallBoolean;
using zrv::fuzz::CallInteger;
using zrv::fuzz::CallString;
using zrv::fuzz::Converted;
using zrv::fuzz::Cutter;
using zrv::fuzz::ExpectEqual;
using zrv::fuzz::ExpectSame;
using zrv::fuzz::Fail;
using zrv::fuzz::Units16;
using zrv::fuzz::ViewForm;
namespace reference = zrv::reference;

// Large enough for the HTML encoder's builder to outgrow its 4096-byte margin and
// the single-byte decoder's block to grow several times.
constexpr size_t kMaxString = 24 * 1024;
// Tag removal writes the replacement once per byte inside a tag; beyond this many
// bytes of output the call is skipped (it is valid, only slow).
constexpr size_t kLargestRemovalChecked = size_t{1} << 22;

// UTF-16 units as the plug-in's results carry them: handed to the host as UTF-16
// and converted to UTF-8 by it.
std::string HostUtf8(std::u16string_view units) {
  if (units.empty()) return {};
  const std::string bytes(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  return Converted(Arg::Of(bytes, EncodingUTF16), EncodingUTF8).value_or(std::string());
}

void DetectMarks(Cutter& c) {
  const Arg s = c.String();
  const std::string_view b = s.bytes;
  int32_t want = 0;
  if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) {
    want = 6;
  } else if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) {
    want = 7;
  } else if (b.substr(0, 3) == "\xEF\xBB\xBF") {
    want = 1;
  } else if (b.substr(0, 2) == "\xFE\xFF") {
    want = 3;
  } else if (b.substr(0, 2) == "\xFF\xFE") {
    want = 4;
  }
  ExpectEqual("DetectUnicodeMarkersZRV", CallInteger("DetectUnicodeMarkersZRV", {s.value()}), want);
}

void GetMarks(Cutter& c) {
  int32_t kind = c.Integer();
  const std::optional<std::string> got = CallString("GetUnicodeMarkersZRV", {kind}, EncodingUTF8);
  if (kind == 2) kind = 4;
  if (kind == 5) kind = 7;
  std::string want;
  switch (kind) {
    case 1: want = "\xEF\xBB\xBF"; break;
    case 3: want = HostUtf8(Units16("\xFE\xFF")); break;
    case 4: want = HostUtf8(Units16("\xFF\xFE")); break;
    // The 32-bit marks as one unit in machine order: 0xFFFE0000 is no character
    // and reaches the host as U+FFFD, 0x0000FEFF as U+FEFF.
    case 6: want = HostUtf8(std::u16string(1, u'\xFFFD')); break;
    case 7: want = HostUtf8(std::u16string(1, u'\xFEFF')); break;
    default: break;
  }
  ExpectSame("GetUnicodeMarkersZRV", got, want);
}

void HtmlReady(Cutter& c) {
  const Arg s = c.String();
  bool want = true;
  if (!s.nil) {
    const uint32_t e = s.encoding;
    want = e == EncodingMacRoman || e == EncodingWindowsLatin1 || e == EncodingASCII || e == EncodingUTF8;
    for (const char ch : s.bytes) {
      if (static_cast<unsigned char>(ch) >= 0x80 || std::string_view("\"&'<>").find(ch) != std::string_view::npos) {
        want = false;
      }
    }
  }
  ExpectEqual("StringIsHTMLreadyZRV", CallBoolean("StringIsHTMLreadyZRV", {s.value()}), want);
}

// The plain conversions give exactly what the host's conversion gives, an empty
// string included.
void PlainConversion(Cutter& c, std::string_view name, uint32_t to) {
  const Arg s = c.String();
  const zrv::host::StringRef got = zrv::fuzz::CallConversion(name, {s.value()});
  const std::optional<std::string> want = Converted(s, to);
  if (zrv::fuzz::EntryFailing()) return;
  if (got.is_nil() != !want.has_value() || (want.has_value() && (got.bytes() != *want || got.encoding() != to))) {
    Fail(std::string(name) + " is not the host's conversion of " + s.Shown());
  }
}

void MySQL(Cutter& c) {
  const Arg s = c.String();
  ExpectSame("DecodingFromMySQLZRV", CallString("DecodingFromMySQLZRV", {s.value()}, EncodingNone),
             reference::MySQLDecode(s.bytes));
}

// The UTF-16 form the HTML codec and the single-byte encoders read: the host's
// conversion, nullopt when there is none.
std::optional<std::u16string> Utf16Of(const Arg& s) {
  const std::optional<std::string> converted = Converted(s, EncodingUTF16);
  if (!converted.has_value()) return std::nullopt;
  return Units16(*converted);
}

void HtmlEncode(Cutter& c) {
  const Arg s = c.String();
  // The encoded text goes back tagged with one of the encodings under which ASCII
  // reads as itself.
  static constexpr uint32_t kAsciiReadable[] = {EncodingUTF8, EncodingASCII, EncodingMacRoman, EncodingWindowsLatin1,
                                                EncodingNone};
  const uint32_t retag = kAsciiReadable[c.Byte() % 5];
  const std::optional<std::string> got = CallString("EncodingToHTMLZRV", {s.value()}, EncodingUTF8);
  const std::optional<std::u16string> units = Utf16Of(s);
  ExpectSame("EncodingToHTMLZRV", got, units.has_value() ? reference::HtmlEncode(*units) : std::string());
  // The references come back as the units they stand for, a leading mark aside.
  if (got.has_value() && units.has_value() && !units->empty()) {
    std::u16string_view rest = *units;
    if (rest[0] == 0xFEFF || rest[0] == 0xFFFE) rest.remove_prefix(1);
    ExpectSame("HTML round trip", CallString("DecodingFromHTMLZRV", {Arg::Of(*got, retag).value()}),
               HostUtf8(rest));
  }
}

void HtmlDecode(Cutter& c) {
  const Arg s = c.String();
  const std::optional<std::u16string> units = Utf16Of(s);
  ExpectSame("DecodingFromHTMLZRV", CallString("DecodingFromHTMLZRV", {s.value()}, EncodingUTF8),
             units.has_value() ? HostUtf8(reference::HtmlDecode(*units)) : std::string());
}

void SingleByteEncode(Cutter& c, std::string_view name, const reference::ByteTable& table) {
  const Arg s = c.String();
  const std::optional<std::u16string> units = Utf16Of(s);
  std::string want;
  if (units.has_value()) want = reference::Encode(table, std::vector<uint16_t>(units->begin(), units->end()));
  ExpectSame(name, CallString(name, {s.value()}, EncodingNone), want);
}

void SingleByteDecode(Cutter& c, std::string_view name, const reference::ByteTable& table) {
  const Arg s = c.String();
  ExpectSame(name, CallString(name, {s.value()}, EncodingUTF8), reference::Decode(table, s.bytes));
}

void RemoveTags(Cutter& c, bool with_replacement) {
  const Arg text = c.String();
  const Arg replacement = with_replacement ? c.String() : Arg::Nil();
  const std::string form = ViewForm(text, EncodingUTF8);
  const std::string replacement_form = ViewForm(replacement, EncodingUTF8);
  if (form.size() * std::max<size_t>(1, replacement_form.size()) > kLargestRemovalChecked) return;
  const std::string want = text.nil ? std::string() : reference::RemoveTags(form, replacement_form);
  const std::optional<std::string> got =
      with_replacement ? CallString("RemoveHTMLTagsWithZRV", {text.value(), replacement.value()}, EncodingUTF8)
                       : CallString("RemoveHTMLTagsZRV", {text.value()}, EncodingUTF8);
  ExpectSame(with_replacement ? "RemoveHTMLTagsWithZRV" : "RemoveHTMLTagsZRV", got, want);
}

// The HTML-standard pair: decoding what the encoder wrote gives the text back for
// every option that keeps the text's characters (not the ASCII-only form, which
// writes U+FFFD for ill-formed bytes, nor the one that keeps references), and the
// ASCII-only form writes ASCII alone. The peers themselves are held to the rows in
// the differential tests.
void Html5Pair(Cutter& c) {
  const Arg s = c.String();
  const int32_t options = c.Integer() & 15;
  const std::string form = ViewForm(s, EncodingUTF8);
  const std::optional<std::string> encoded = CallString("EncodingToHTML5ZRV", {s.value(), options}, EncodingUTF8);
  if (!encoded.has_value()) {
    ExpectSame("EncodingToHTML5ZRV of an empty text", encoded, form);
    return;
  }
  if ((options & 1) != 0) {
    for (char ch : *encoded) {
      if (static_cast<unsigned char>(ch) >= 0x80) Fail("EncodingToHTML5ZRV: a byte outside ASCII");
    }
    return;
  }
  if ((options & 8) != 0) return;
  ExpectSame("HTML5 round trip", CallString("DecodingFromHTML5ZRV", {Arg::Of(*encoded, EncodingUTF8).value()},
                                            EncodingUTF8), form);
}

void Html5Decode(Cutter& c) {
  const Arg s = c.String();
  const std::optional<std::string> got = CallString("DecodingFromHTML5ZRV", {s.value()}, EncodingUTF8);
  // No reference gives more than 6 bytes for 5 of its text.
  if (got.has_value() && 5 * got->size() > 6 * ViewForm(s, EncodingUTF8).size()) {
    Fail("DecodingFromHTML5ZRV: a result longer than its bound");
  }
}

void StripTags(Cutter& c) {
  const Arg s = c.String();
  const Arg allowed = c.String();
  const std::optional<std::string> got =
      CallString("StripHTMLTagsZRV", {s.value(), allowed.value()}, EncodingUTF8);
  if (!got.has_value()) return;
  // Nothing is added and every NUL goes.
  if (got->size() > ViewForm(s, EncodingUTF8).size()) Fail("StripHTMLTagsZRV: a result longer than the text");
  if (got->find('\0') != std::string::npos) Fail("StripHTMLTagsZRV: a NUL kept");
}

void SQLBoolean(Cutter& c) {
  const Arg s = c.String();
  ExpectSame("SQLReplaceBooleanZRV", CallString("SQLReplaceBooleanZRV", {s.value()}, EncodingUTF8),
             reference::SQLReplaceBoolean(ViewForm(s, EncodingASCII)));
}

void Windows1252Decode(Cutter& c) {
  const Arg s = c.String();
  const std::optional<std::string> text =
      CallString("DecodingFromWindows1252ZRV", {s.value()}, EncodingUTF8);
  ExpectSame("DecodingFromWindows1252ZRV", text, reference::Windows1252Decode(s.bytes));
  // Every text the decoder writes comes back, in every mode.
  if (text.has_value() && !zrv::fuzz::EntryFailing()) {
    ExpectSame("Windows-1252 round trip",
               CallString("EncodingToWindows1252ZRV", {Arg::Of(*text, EncodingUTF8).value(), c.Byte() % 3}),
               s.bytes);
  }
}

// The text the encoder reads: UTF-8 as stored (broken sequences as the model reads
// them), any other encoding as the host's UTF-8 form.
void Windows1252Encode(Cutter& c) {
  const Arg s = c.String();
  const int32_t mode = c.Integer();
  const std::optional<std::string> got = CallString("EncodingToWindows1252ZRV", {s.value(), mode}, EncodingNone);
  std::string text;
  if (!s.nil) text = s.encoding == EncodingUTF8 ? s.bytes : Converted(s, EncodingUTF8).value_or("");
  ExpectSame("EncodingToWindows1252ZRV", got,
             mode >= 0 && mode <= 2 ? reference::Windows1252Encode(text, mode) : std::string());
}

void RunOne(Cutter& c) {
  static const reference::ByteTable cp1252 = reference::CP1252Table();
  static const reference::ByteTable iso8859 = reference::ISO8859Table();
  // The codes of the first twenty functions repeat up to 31 (a code picks function
  // code % 20), as the committed inputs were cut; the WHATWG Windows-1252 codec took
  // the last two codes, whose functions keep their lower codes.
  const int code = zrv::fuzz::NextCall(c, 32);
  switch (code >= 30 ? code - 10 : code % 20) {
    case 0: DetectMarks(c); break;
    case 1: GetMarks(c); break;
    case 2: HtmlReady(c); break;
    case 3: PlainConversion(c, "UnicodeStringZRV", EncodingUTF16); break;
    case 4: PlainConversion(c, "NativeStringZRV", EncodingUTF8); break;
    case 5: MySQL(c); break;
    case 6: HtmlEncode(c); break;
    case 7: HtmlDecode(c); break;
    case 8: SingleByteEncode(c, "EncodingToISO8859ZRV", iso8859); break;
    case 9: SingleByteDecode(c, "DecodingFromISO8859ZRV", iso8859); break;
    case 10: SingleByteEncode(c, "EncodingToCP1252ZRV", cp1252); break;
    case 11: SingleByteDecode(c, "DecodingFromCP1252ZRV", cp1252); break;
    case 12: RemoveTags(c, false); break;
    case 13: RemoveTags(c, true); break;
    case 14: SQLBoolean(c); break;
    // The two codecs most worth the extra turns: the HTML pair.
    case 15: HtmlEncode(c); break;
    case 16: HtmlDecode(c); break;
    case 17: Html5Pair(c); break;
    case 18: Html5Decode(c); break;
    case 19: StripTags(c); break;
    case 20: Windows1252Decode(c); break;
    default: Windows1252Encode(c); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zrv::fuzz::RunCalls(data, size, kMaxString, RunOne);
  return 0;
}
