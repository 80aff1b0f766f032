// Reading UTF-8 in place.
//
// Text tagged UTF-8 (or ASCII) is what the codecs meet most, and converting it to
// UTF-16 and the result back costs more than the codecs' own work. So both read
// such text straight from its stored bytes and write UTF-8 into a block of their
// own, which becomes the result with the host's one copy. The result must be the
// very one the UTF-16 form gives after the host's conversions, so the direct pass
// validates the text as it goes and gives up at the first thing whose UTF-16
// outcome it does not reproduce exactly: a sequence that is not well-formed
// (which the host's conversion would replace by its own rule), a reference that
// decodes to a surrogate without its other half, a byte beyond ASCII in text
// tagged ASCII. Then it drops what it wrote and the UTF-16 form runs as it always
// has. The limits of the UTF-16 form (the builder's 0x7FFFFFF0 bytes, the host's
// conversions) are beyond what the direct pass takes on: input and output below
// kInPlaceLimit bytes, past which it gives up too. The limit is 16 MiB short of
// 1 GiB, so that the UTF-16 forms of both, at most twice as long, stay below the
// builder's limit with room to spare: every text the direct pass finishes, the
// UTF-16 form finishes too. (At 256 MiB, as it once was, the largest inputs took
// the UTF-16 form and cost four times as much per byte.)
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML_IN_PLACE_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML_IN_PLACE_H_

#include <cstddef>
#include <cstdint>

#include "frame/host_interface.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "rb_plugin_interface.h"

namespace zrv::html {

constexpr size_t kInPlaceLimit = (size_t{1} << 30) - (size_t{1} << 24);

// The stored bytes of a string the codecs may read in place.
struct InPlaceText {
  const unsigned char* bytes = nullptr;
  size_t count = 0;
  bool asciiOnly = false;  // tagged ASCII: any byte of 0x80 or more is the host's to convert
  bool ok = false;
};

// The stored bytes of `s` when the codecs may read it in place: text tagged
// UTF-8 or ASCII, shorter than kInPlaceLimit, on a host that converts strings.
InPlaceText ReadInPlace(REALstringStruct* s);

// What a direct pass gives: its result (nil included), or the word that the
// UTF-16 form must give it instead.
struct InPlaceResult {
  REALstringStruct* string;
  bool handOver;
};
constexpr InPlaceResult kHandOver = {nullptr, true};

// A block the direct passes write their bytes into, pinned while they write and
// handed to the host as a UTF-8 string at the end. `end` stops short of the
// block's size by kOverrun, the most a 16-byte move writes past what it keeps.
class ByteBlock {
 public:
  static constexpr size_t kOverrun = 16;

  // A block of `size` bytes with room set aside for `reserve`; false when memory
  // is short.
  bool Start(size_t size, size_t reserve) {
    block_.reset(NewHandleReserving(static_cast<int32_t>(size), static_cast<int32_t>(reserve)));
    if (block_.get() == nullptr) return false;
    size_ = size;
    Pin();
    return true;
  }
  ~ByteBlock() {
    if (block_.get() != nullptr) HUnlock(block_.get());
  }

  unsigned char* base() const { return base_; }
  unsigned char* end() const { return base_ + size_ - kOverrun; }
  size_t size() const { return size_; }

  // Resizes the block to `size` bytes, keeping what it holds; false, with the
  // block released, when memory is short.
  bool Resize(size_t size) {
    HUnlock(block_.get());
    SetHandleSize(block_.get(), static_cast<int32_t>(size));
    if (static_cast<size_t>(GetHandleSize(block_.get())) != size) {
      block_.reset();
      return false;
    }
    size_ = size;
    Pin();
    return true;
  }

  // The first `used` bytes as a UTF-8 host string, nil for none; the block goes.
  REALstringStruct* Finish(size_t used) {
    HUnlock(block_.get());
    return BuildResultFromBlock(block_.release(), static_cast<int32_t>(used), EncodingUTF8);
  }

 private:
  void Pin() {
    HLock(block_.get());
    base_ = reinterpret_cast<unsigned char*>(*block_.get());
  }

  ScopedHandle block_;
  unsigned char* base_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zrv::html

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML_IN_PLACE_H_
