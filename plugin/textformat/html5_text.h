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
#include <optional>

#include "frame/host_interface.h"
#include "frame/host_state.h"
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

}  // namespace zrv

#endif  // ZRV_PLUGIN_TEXTFORMAT_HTML5_TEXT_H_
