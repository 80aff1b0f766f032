// The UTF-8 text the HTML-standard rows and tag stripping read: what a text view
// (hoststring/text_views.h) gives for the string, read in place where that is the
// string's own stored bytes. From host version 2012.0 on, the view's form of a
// string tagged UTF-8 is the host's copy of its bytes as they stand; reading them
// where they lie gives the same text without the copy, which on short strings
// costs more than the work itself. Every other string (raw bytes, other
// encodings, an older host, a host without conversions) goes through the view.
#ifndef ZRV_PLUGIN_TEXTFORMAT_HTML5_TEXT_H_
#define ZRV_PLUGIN_TEXTFORMAT_HTML5_TEXT_H_

#include <cstddef>
#include <cstring>
#include <optional>

#include "frame/host_interface.h"
#include "frame/host_state.h"
#include "frame/memory_blocks.h"
#include "hoststring/result_strings.h"
#include "hoststring/text_views.h"
#include "rb_plugin_interface.h"

namespace zrv {

class Html5Text {
 public:
  explicit Html5Text(REALstringStruct* s) {
    // The host version from which the view copies a form instead of converting it.
    constexpr double kCopyingHostVersion = 2012.0;
    if (s != nullptr && rbversion_rbversion >= kCopyingHostVersion && HostConvertsStrings() &&
        REALGetStringEncoding(s) == EncodingUTF8) {
      const StoredBytes stored = ReadStoredBytes(s);
      if (stored.length > 0) {
        bytes_ = stored.data;
        length_ = static_cast<size_t>(stored.length);
      }
      return;
    }
    view_.emplace(s);
    bytes_ = reinterpret_cast<const unsigned char*>(view_->GetUTF8());
    length_ = static_cast<size_t>(view_->LengthUTF8());
  }
  Html5Text(const Html5Text&) = delete;
  Html5Text& operator=(const Html5Text&) = delete;

  // The text's bytes, followed by a zero byte; valid until Release.
  const unsigned char* bytes() const { return bytes_; }
  size_t length() const { return length_; }
  // Gives back a view's form before the result is built, so that the two are not
  // held at once.
  void Release() { view_.reset(); }

 private:
  static constexpr unsigned char kEmpty[1] = {0};
  std::optional<rbText> view_;
  const unsigned char* bytes_ = kEmpty;
  size_t length_ = 0;
};

// Where a result is written before it becomes a host string: a buffer of its own
// for results of up to kLocalBytes (a short call then allocates nothing of its
// own), else a memory block pinned while it is written, with room up to a bound
// set aside at once, so that growing it neither moves nor copies it.
class Html5Result {
 public:
  static constexpr size_t kLocalBytes = 4096;

  Html5Result() = default;
  Html5Result(const Html5Result&) = delete;
  Html5Result& operator=(const Html5Result&) = delete;
  ~Html5Result() {
    if (block_.get() != nullptr) HUnlock(block_.get());
  }

  // Room for `size` bytes, with `bound` set aside; false when memory is short.
  bool Start(size_t size, size_t bound) {
    if (bound <= kLocalBytes) {
      base_ = local_;
      size_ = kLocalBytes;
      return true;
    }
    block_.reset(NewHandleReserving(static_cast<int32_t>(size), static_cast<int32_t>(bound)));
    if (block_.get() == nullptr) return false;
    size_ = size;
    Pin();
    return true;
  }

  unsigned char* base() const { return base_; }
  size_t size() const { return size_; }

  // Makes the room at least `wanted` bytes, growing it by half again at least, up
  // to `limit`; false when it cannot (what was written is then lost).
  bool Reserve(size_t wanted, size_t limit) {
    if (wanted <= size_) return true;
    if (wanted > limit) return Drop();
    size_t size = size_ + size_ / 2;
    if (size < wanted) size = wanted;
    if (size > limit) size = limit;
    if (block_.get() == nullptr) {
      block_.reset(NewHandle(static_cast<int32_t>(size)));
      if (block_.get() == nullptr) return Drop();
      Pin();
      std::memcpy(base_, local_, size_);
      size_ = size;
      return true;
    }
    HUnlock(block_.get());
    SetHandleSize(block_.get(), static_cast<int32_t>(size));
    if (static_cast<size_t>(GetHandleSize(block_.get())) != size) return Drop();
    size_ = size;
    Pin();
    return true;
  }

  // The first `used` bytes as a UTF-8 host string (nil for none); a block goes.
  REALstringStruct* Finish(size_t used) {
    if (block_.get() == nullptr) return REALBuildUnicodeString(local_, static_cast<int32_t>(used), EncodingUTF8);
    HUnlock(block_.get());
    return BuildResultFromBlock(block_.release(), static_cast<int32_t>(used), EncodingUTF8);
  }

 private:
  bool Drop() {
    if (block_.get() != nullptr) HUnlock(block_.get());
    block_.reset();
    base_ = nullptr;
    size_ = 0;
    return false;
  }
  void Pin() {
    HLock(block_.get());
    base_ = reinterpret_cast<unsigned char*>(*block_.get());
  }

  ScopedHandle block_;
  unsigned char* base_ = nullptr;
  size_t size_ = 0;
  unsigned char local_[kLocalBytes];
};

}  // namespace zrv

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML5_TEXT_H_
