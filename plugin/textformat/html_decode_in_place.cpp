#include "textformat/html_decode_in_place.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textformat/html_decode_in_place_kernels.h"
#include "textformat/html_entities_kernels.h"
#include "textformat/html_in_place.h"
#include "textformat/html_reference_memo.h"
#include "textformat/html_references.h"

namespace zrv::html {
namespace {

// Reads the run after the "&" at `amp` of UTF-8 text as the UTF-16 way reads units: each
// character counts as its UTF-16 units, one or two. Sets `bytes` to the bytes
// the run's units take. False when a sequence within it is not well-formed, or
// for any byte of 0x80 or more with `asciiOnly`.
bool ReadRunUtf8(const unsigned char* in, size_t n, size_t amp, bool asciiOnly, Run& run, size_t& bytes) {
  std::memset(run.units, 0, sizeof run.units);
  size_t length = 0;
  size_t at = amp + 1;
  bool closed = false;
  while (length < 9 && at < n) {
    const unsigned char b = in[at];
    if (b == u';') {
      closed = true;
      break;
    }
    if (b < 0x80) {
      run.units[length++] = b;
      ++at;
      continue;
    }
    uint32_t code;
    const size_t read = asciiOnly ? 0 : ReadUtf8Sequence(in + at, n - at, code);
    if (read == 0) return false;
    at += read;
    length += PutUnits(code, run.units + length);  // at most ten units of sixteen
  }
  run.closed = closed;
  run.length = length > 9 ? 9 : length;
  run.key = length >= 1 && length <= 8 ? PackRun(run.units, length) : 0;
  bytes = at - (amp + 1);
  return true;
}

// The decoder's state over one text: the input, the output cursor, the memo, and
// a high surrogate decoded and waiting for its low half (the UTF-16 form joins
// the two only when the very next unit is that half; `highAt_` is its "&").
//
// The output is never longer than the input: a decoded reference takes at least
// as many bytes as its character's UTF-8 form (three for "&lt", seven for the
// five digits of a character past 0xFFFF, fourteen for a pair of surrogate
// references). So every store up to the input's end stays within a block of the
// input's size.
class InPlaceDecoder {
 public:
  InPlaceDecoder(const unsigned char* in, size_t n, bool asciiOnly, unsigned char* out)
      : in_(in), n_(n), asciiOnly_(asciiOnly), base_(out), out_(out) {}

  // Decodes the whole text; false when it goes to the UTF-16 way.
  bool DecodeAll() {
    while (i_ < n_) {
      if (in_[i_] != u'&') {
        if (high_ != 0 || !CopyText()) return false;
        continue;
      }
      if (DecodeChain()) continue;
      if (!DecodeReference()) return false;
    }
    return high_ == 0;
  }

  size_t written() const { return static_cast<size_t>(out_ - base_); }

 private:
  // Copies the text up to the next "&", and a character beyond ASCII that ends
  // it; false for a sequence that is not well-formed.
  bool CopyText() {
    const size_t copied = scans_.copyBytesUpToStop(in_ + i_, n_ - i_, out_);
    out_ += copied;
    i_ += copied;
    if (i_ == n_ || in_[i_] < 0x80) return true;
    uint32_t code;
    const size_t read = asciiOnly_ ? 0 : ReadUtf8Sequence(in_ + i_, n_ - i_, code);
    if (read == 0) return false;
    std::memcpy(out_, in_ + i_, read);
    out_ += read;
    i_ += read;
    return true;
  }

  // Takes the references the memo knows from the "&" at `i_` on; false when it
  // takes none.
  bool DecodeChain() {
    if (high_ != 0 || n_ - i_ < kChainReach) return false;
    const size_t reached = chain_.decodeChain(in_, n_, i_, memo_, out_);
    if (reached == i_) return false;  // the memo does not know the reference at `i_`
    i_ = reached;
    return true;
  }

  // Decodes the reference whose "&" is at `i_`, or writes the "&" as text; false
  // when the text goes to the UTF-16 way.
  bool DecodeReference() {
    const size_t amp = i_;
    Decoded decoded{};
    bool known = false;
    if (n_ - amp > 16) {
      const RunMasks masks = chain_.runMasks(in_ + amp + 1);
      // The run ends at a ";" within nine bytes and is ASCII up to it: one the
      // memo keeps. (Bytes past the ";" may be anything; they are no part of it.)
      const uint32_t closing = masks.semicolons & 0x1FFu;
      if (closing != 0 && (masks.beyond & ((closing & (0u - closing)) - 1)) == 0) {
        const auto length = static_cast<size_t>(__builtin_ctz(closing));
        const uint64_t key = ReferenceMemo::KeyOf(in_ + amp + 1, length);
        ReferenceMemo::Slot& slot = memo_.SlotFor(key, length);
        if (ReferenceMemo::Holds(slot, key, length) && high_ == 0 && TakeRemembered(slot, amp, length)) return true;
        decoded = scans_.decodeBytes(in_ + amp + 1, in_[amp + 9]);
        ReferenceMemo::Fill(slot, key, length, decoded);
        known = true;
      } else if ((masks.beyond & 0x1FFu) == 0) {
        // The nine bytes after the "&" are ASCII (all a run can hold, or the nine
        // that tell it too long): the bytes widened are the units.
        decoded = scans_.decodeBytes(in_ + amp + 1, in_[amp + 9]);
        known = true;
      }
    }
    if (!known && !DecodeReferenceUtf8(amp, decoded)) return false;
    return Put(decoded, amp);
  }

  // Writes what the memo keeps in `slot` for the run of `length` bytes after the
  // "&" at `amp`; false when that is a high surrogate whose pair it does not
  // know. The step is taken from the ";" found by the caller, not from the
  // slot: the next reference's load then waits on no load of the memo.
  bool TakeRemembered(const ReferenceMemo::Slot& slot, size_t amp, size_t length) {
    if (slot.advance > 1) {
      std::memcpy(out_, &slot.bytes, 4);
      out_ += slot.outLength;
      i_ = amp + length + 2;
      return true;
    }
    if (slot.advance == 1) {
      *out_++ = u'&';
      i_ = amp + 1;
      return true;
    }
    // A high surrogate: the pair it starts may be one met before.
    const ReferenceMemo::PairKey pair = ReferenceMemo::PairKeyOf(in_ + amp);
    const ReferenceMemo::PairSlot& pairSlot = memo_.PairFor(pair);
    if (!ReferenceMemo::Holds(pairSlot, pair)) return false;
    std::memcpy(out_, &pairSlot.bytes, 4);
    out_ += 4;
    i_ = amp + 16;
    return true;
  }

  // Decodes the reference whose "&" is at `amp` from its run read a character
  // at a time; false when its run holds what ReadRunUtf8 refuses.
  bool DecodeReferenceUtf8(size_t amp, Decoded& decoded) const {
    Run run;
    size_t bytes = 0;
    if (!ReadRunUtf8(in_, n_, amp, asciiOnly_, run, bytes)) return false;
    const uint32_t value = run.length >= 1 && run.length <= 8 ? RunValue(run) : 0;
    decoded = {value, value == 0 ? 0 : bytes + (run.closed ? 1 : 0)};
    return true;
  }

  // Writes what the reference at `amp` decoded to, joining surrogate halves;
  // false for a half the UTF-16 way would leave alone.
  bool Put(const Decoded& decoded, size_t amp) {
    if (decoded.value == 0) {
      // Not a reference: the "&" stays, and the run is read again as text.
      if (high_ != 0) return false;
      *out_++ = u'&';
      i_ = amp + 1;
      return true;
    }
    i_ = amp + 1 + decoded.taken;
    const uint32_t value = decoded.value;
    if (value < 0xD800 && high_ == 0) {
      out_ = PutUtf8(value, out_);
    } else if (high_ != 0) {
      if (!IsLowSurrogate(value)) return false;
      Join(value);
    } else if (IsHighSurrogate(value)) {
      high_ = value;
      highAt_ = amp;
    } else if (IsLowSurrogate(value)) {
      return false;
    } else {
      out_ = PutUtf8(value, out_);
    }
    return true;
  }

  // Writes the character of the waiting high surrogate and the low one `low`.
  void Join(uint32_t low) {
    const uint32_t joined = 0x10000 + ((high_ - 0xD800) << 10) + (low - 0xDC00);
    // A pair of sixteen bytes that ends at its closing ";" gives the same
    // character wherever it stands: keep it.
    if (i_ == highAt_ + 16 && in_[highAt_ + 15] == u';') {
      const ReferenceMemo::PairKey pair = ReferenceMemo::PairKeyOf(in_ + highAt_);
      uint32_t bytes = 0;
      PutUtf8(joined, reinterpret_cast<unsigned char*>(&bytes));
      ReferenceMemo::Fill(memo_.PairFor(pair), pair, bytes);
    }
    out_ = PutUtf8(joined, out_);
    high_ = 0;
  }

  const unsigned char* const in_;
  const size_t n_;
  const bool asciiOnly_;
  unsigned char* const base_;
  unsigned char* out_;
  size_t i_ = 0;
  uint32_t high_ = 0;
  size_t highAt_ = 0;
  const HtmlScanKernels& scans_ = ChosenHtmlScanKernels();
  const HtmlDecodeKernels& chain_ = ChosenHtmlDecodeKernels();
  ReferenceMemo memo_;
};

}  // namespace

InPlaceResult DecodeInPlace(const unsigned char* in, size_t n, bool asciiOnly) {
  if (n == 0) return {nullptr, false};
  ByteBlock block;
  if (!block.Start(n + ByteBlock::kOverrun, n + ByteBlock::kOverrun)) return {nullptr, false};
  InPlaceDecoder decoder(in, n, asciiOnly, block.base());
  if (!decoder.DecodeAll()) return kHandOver;
  return {block.Finish(decoder.written()), false};
}

}  // namespace zrv::html
