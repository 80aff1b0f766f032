#include "textformat/html_encode_in_place.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "textformat/html_encode_in_place_kernels.h"
#include "textformat/html_entities_kernels.h"
#include "textformat/html_in_place.h"
#include "textformat/html_references.h"

namespace zrv::html {
namespace {

static_assert(kEncodeOverrun == ByteBlock::kOverrun, "the kernels' overrun is the block's");

// What a part of the encoder's work leaves it to do.
enum class Next { kGoOn, kHandOver, kOutOfMemory };

// The encoder's state over one text: the input, the block and its cursor.
class InPlaceEncoder {
 public:
  InPlaceEncoder(const unsigned char* in, size_t n, bool asciiOnly, ByteBlock& block, size_t bound)
      : in_(in), n_(n), asciiOnly_(asciiOnly), block_(block), bound_(bound), out_(block.base()), end_(block.end()) {}

  // Encodes the whole text.
  Next Run() {
    i_ = MarkLength();
    while (i_ < n_) {
      if (const Next room = MakeRoom(); room != Next::kGoOn) return room;
      const EncodeBytesStop stop = scans_.encodeAsciiBytes(in_ + i_, n_ - i_, out_, end_);
      i_ += stop.read;
      out_ = stop.out;
      if (i_ == n_) break;
      if (in_[i_] < 0x80) continue;  // the scan stopped for room
      if (asciiOnly_) return Next::kHandOver;
      if (!EncodeBeyondAscii()) return Next::kHandOver;
    }
    return Next::kGoOn;
  }

  size_t written() const { return static_cast<size_t>(out_ - block_.base()); }

 private:
  // Only a mark in the first character is skipped, U+FEFF or U+FFFE; in text
  // tagged ASCII those bytes are no mark but the host's to replace.
  size_t MarkLength() const {
    if (asciiOnly_ || n_ < 3 || in_[0] != 0xEF) return 0;
    return (in_[1] == 0xBB && in_[2] == 0xBF) || (in_[1] == 0xBF && in_[2] == 0xBE) ? 3 : 0;
  }

  // Grows the block by half when less than a step's room is left before its end.
  Next MakeRoom() {
    if (end_ - out_ >= static_cast<ptrdiff_t>(kEncodeStepRoom)) return Next::kGoOn;
    const size_t used = written();
    // At the bound the output has passed kInPlaceLimit: the UTF-16 form's own
    // limits decide what such a text gives.
    if (block_.size() >= bound_) return Next::kHandOver;
    const size_t slack = kEncodeStepRoom + ByteBlock::kOverrun;
    if (!block_.Resize(std::min(std::max(block_.size() + block_.size() / 2, used + slack + 4096), bound_))) {
      return Next::kOutOfMemory;
    }
    out_ = block_.base() + used;
    end_ = block_.end();
    return Next::kGoOn;
  }

  // Text outside ASCII comes in runs, with short ASCII words among them: stay
  // here until sixteen bytes of plain ASCII suggest a stretch worth a scan
  // again. The kernel takes such text while the input and the block leave it
  // room; the last few bytes go one character at a time. False for a sequence
  // that is not well-formed.
  bool EncodeBeyondAscii() {
    const MixedStop run = mixed_.encodeMixed(in_, n_, i_, out_, end_);
    if (run.illFormed) return false;
    i_ = run.read;
    out_ = run.out;
    if (n_ - i_ >= 16) return true;
    while (i_ < n_ && end_ - out_ >= 2 * static_cast<ptrdiff_t>(kUnitTextUnits)) {
      const size_t read = EncodeCharacter(in_ + i_, n_ - i_, out_);
      if (read == 0) return false;
      i_ += read;
    }
    return true;
  }

  const unsigned char* const in_;
  const size_t n_;
  const bool asciiOnly_;
  ByteBlock& block_;
  const size_t bound_;
  const HtmlScanKernels& scans_ = ChosenHtmlScanKernels();
  const HtmlEncodeKernels& mixed_ = ChosenHtmlEncodeKernels();
  size_t i_ = 0;
  unsigned char* out_;
  unsigned char* end_;
};

}  // namespace

InPlaceResult EncodeInPlace(const unsigned char* in, size_t n, bool asciiOnly) {
  if (n == 0) return {nullptr, false};  // as the UTF-16 form: no units, nil
  // A first block of the input's size and a margin holds markup and plain text;
  // text that references lengthen grows it by half at a time. Room up to the
  // longest output this input can give is set aside at once, as address space
  // only, so no growth moves the block.
  const size_t slack = kEncodeStepRoom + ByteBlock::kOverrun;
  const size_t bound = std::min(kMostOutputPerByte * n, kInPlaceLimit) + slack;
  ByteBlock block;
  if (!block.Start(std::min(n + n / 8 + 4096 + slack, bound), bound)) return {nullptr, false};
  InPlaceEncoder encoder(in, n, asciiOnly, block, bound);
  switch (encoder.Run()) {
    case Next::kGoOn:
      return {block.Finish(encoder.written()), false};
    case Next::kHandOver:
      return kHandOver;
    case Next::kOutOfMemory:
      break;
  }
  return {nullptr, false};
}

}  // namespace zrv::html
