#include "textformat/html_utf16.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_interface.h"
#include "hoststring/builders.h"
#include "hoststring/result_strings.h"
#include "textformat/html_entities_kernels.h"
#include "textformat/html_entity_table.h"
#include "textformat/html_references.h"

namespace zrv::html {
namespace {

// ---------------------------------------------------------------------------------
// Writing straight into the builder's block.
//
// The writer keeps the block pinned and a cursor into it. Writes need no check up
// to `end`: every single-unit addition that ends there fits the block by the
// builder's own rule, so no addition the builder would have grown for is written
// there. An addition that may not fit goes through `Step`, which writes it itself
// when it fits and otherwise hands it to the builder's `Add`; so the block grows at
// the same additions, to the same sizes, and gives up at the same point as when
// every unit and reference is added one at a time.
class BlockWriter {
 public:
  explicit BlockWriter(UnicodeStringHandle& builder) : builder_(builder) { Pin(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() { Unpin(); }

  bool ok() const { return builder_.block != nullptr; }
  uint16_t* out() const { return out_; }
  uint16_t* end() const { return end_; }
  void set_out(uint16_t* out) { out_ = out; }

  // Adds the reference "&name;" or, for a plain unit, the unit itself, by the
  // builder's rule for one addition.
  void Step(uint16_t unit) {
    const int64_t used = out_ - base_;
    if (IsPlain(unit)) {
      if (zrv::UnitAdditionNeed(static_cast<int32_t>(used)) <= builder_.capacity) {
        *out_++ = unit;
        return;
      }
      Unpin();
      Add(builder_, unit);
      Pin();
      return;
    }
    uint16_t text[kTextUnits];
    const size_t length = WriteReference(unit, text);
    const int64_t nameLength = static_cast<int64_t>(length) - 2;
    if (zrv::NameAdditionNeed(static_cast<int32_t>(used), nameLength) <= builder_.capacity) {
      std::memcpy(out_, text, 2 * length);
      out_ += length;
      return;
    }
    char name[kTextUnits];
    for (size_t k = 1; k + 1 < length; ++k) name[k - 1] = static_cast<char>(text[k]);
    name[length - 2] = '\0';
    Unpin();
    Add(builder_, name);
    Pin();
  }

 private:
  void Pin() {
    if (builder_.block == nullptr) {
      base_ = out_ = end_ = nullptr;
      return;
    }
    HLock(builder_.block);
    base_ = reinterpret_cast<uint16_t*>(*builder_.block);
    out_ = base_ + builder_.used;
    // A unit at position p fits while 2p + 10 is within the capacity.
    const int64_t fit = builder_.capacity >= 10 ? (int64_t{builder_.capacity} - 10) / 2 + 1 : 0;
    end_ = base_ + (fit > builder_.used ? fit : builder_.used);
  }
  void Unpin() {
    if (builder_.block == nullptr || base_ == nullptr) return;
    builder_.used = static_cast<int32_t>(out_ - base_);
    HUnlock(builder_.block);
    base_ = nullptr;
  }

  UnicodeStringHandle& builder_;
  uint16_t* base_ = nullptr;
  uint16_t* out_ = nullptr;
  uint16_t* end_ = nullptr;
};

// The host's UTF-16 copy of an argument, held for the call and read in place.
struct Converted {
  ScopedHostString string;
  const unsigned char* units = nullptr;
  size_t count = 0;
};

// Converts `s` and sets up the builder both directions collect into, with room for
// the whole converted text and 4096 bytes more. False when the result is nil.
bool ConvertToUnits(REALstringStruct* s, Converted& converted, UnicodeStringHandle& builder) {
  if (s == nullptr) return false;
  converted.string.reset(REALConvertString(s, EncodingUTF16));
  if (converted.string.get() == nullptr) return false;
  const StoredBytes bytes = ReadStoredBytes(converted.string.get());
  if (bytes.length > INT32_MAX - 4096) return false;  // no builder can be set up
  if (!Init(builder, bytes.length + 4096)) return false;
  // An odd last byte is no unit.
  converted.units = bytes.data;
  converted.count = static_cast<size_t>(bytes.length) / 2;
  return true;
}

// Reads the run after the "&" at `amp` of the `n` units at `units`, for a text
// with fewer than nine units after the "&".
void ReadShortRun(const unsigned char* units, size_t n, size_t amp, Run& run) {
  const size_t rest = n - amp - 1;
  // Units past the run are read, though not used, by the number's reading.
  std::memset(run.units, 0, sizeof run.units);
  const size_t look = rest < 9 ? rest : 9;
  size_t length = 0;
  while (length < look && (run.units[length] = UnitAt(units, amp + 1 + length)) != u';') ++length;
  run.closed = length < look;
  run.length = length;
  run.key = length >= 1 && length <= 8 ? PackRun(run.units, length) : 0;
}

// Encodes units from `i` on, as far as the room the block is known to have
// lets the scans go, then one unit by the builder's rule; returns where it
// stopped.
size_t EncodeStretch(const HtmlScanKernels& scans, const unsigned char* units, size_t n, size_t i, BlockWriter& w) {
  const EncodeStop stop = scans.encodeAscii(units + 2 * i, n - i, w.out(), w.end());
  i += stop.read;
  uint16_t* out = stop.out;
  uint16_t* const end = w.end();
  // Text outside ASCII comes in runs, with short ASCII words and blanks among
  // them: stay with groups of eight units until a group of eight plain units
  // suggests a stretch worth a scan again.
  const EncodeStop groups = scans.encodeUnitGroups(units + 2 * i, n - i, out, end);
  i += groups.read;
  out = groups.out;
  // The last few units of the text, or of the room the block is known to have,
  // one at a time.
  if (n - i < 8 || end - out < kGroupRoom) {
    for (; i < n && end - out >= static_cast<ptrdiff_t>(kUnitTextUnits); ++i) {
      out = EncodeAnyUnit(UnitAt(units, i), out);
    }
  }
  w.set_out(out);
  // Close to the end of the room the block is known to have, each addition is
  // weighed on its own, and the one that does not fit grows the block.
  if (i < n && end - out < static_cast<ptrdiff_t>(kTextUnits)) {
    w.Step(UnitAt(units, i));
    ++i;
  }
  return i;
}

// Decodes the reference whose "&" is at `amp` (or writes the "&" when there is
// none) at `out`; returns where the text goes on.
size_t DecodeAt(const HtmlScanKernels& scans, const unsigned char* units, size_t n, size_t amp, uint16_t*& out) {
  if (n - amp > 9) {
    const Decoded decoded = scans.decodeUnits(units + 2 * (amp + 1), UnitAt(units, amp + 9));
    if (decoded.value == 0) {
      *out++ = u'&';
      return amp + 1;
    }
    out += PutUnits(decoded.value, out);
    return amp + 1 + decoded.taken;
  }
  Run run;
  ReadShortRun(units, n, amp, run);
  uint16_t decoded[2];
  const size_t count = run.length >= 1 && run.length <= 8 ? DecodeRun(run, decoded) : 0;
  if (count == 0) {
    // Not a reference: the "&" stays, and the run is read again as text.
    *out++ = u'&';
    return amp + 1;
  }
  out[0] = decoded[0];
  if (count == 2) out[1] = decoded[1];
  out += count;
  return amp + 1 + run.length + (run.closed ? 1 : 0);
}

}  // namespace

REALstringStruct* EncodeUtf16(REALstringStruct* s) {
  Converted in;
  UnicodeStringHandle builder{};
  if (!ConvertToUnits(s, in, builder)) return nullptr;
  const size_t n = in.count;
  size_t i = 0;
  // Only a mark in the first unit is skipped; one further on is a character.
  if (n > 0) {
    const uint16_t first = UnitAt(in.units, 0);
    if (first == 0xFEFF || first == 0xFFFE) i = 1;
  }
  {
    const HtmlScanKernels& scans = ChosenHtmlScanKernels();
    BlockWriter w(builder);
    while (i < n && w.ok()) i = EncodeStretch(scans, in.units, n, i, w);
  }
  in.string.reset();  // read to its end: it goes before the result is built
  return Finish(builder);
}

REALstringStruct* DecodeUtf16(REALstringStruct* s) {
  Converted in;
  UnicodeStringHandle builder{};
  if (!ConvertToUnits(s, in, builder)) return nullptr;
  const size_t n = in.count;
  {
    const HtmlScanKernels& scans = ChosenHtmlScanKernels();
    // The output never runs ahead of the input: a decoded reference is at most two
    // units for at least two read. So the block, 2n + 4096 bytes from the start,
    // holds every addition by the builder's rule, vector stores included, and never
    // grows.
    BlockWriter w(builder);
    uint16_t* out = w.out();
    size_t i = w.ok() ? 0 : n;
    while (i < n) {
      // References often follow one another: look at the next unit before
      // starting a scan.
      if (UnitAt(in.units, i) != u'&') {
        const size_t copied = scans.copyUpToAmpersand(in.units + 2 * i, n - i, out);
        out += copied;
        i += copied;
        if (i == n) break;
      }
      i = DecodeAt(scans, in.units, n, i, out);
    }
    w.set_out(out);
  }
  in.string.reset();  // read to its end: it goes before the result is built
  return Finish(builder);
}

}  // namespace zrv::html
