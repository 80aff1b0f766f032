// Strings whose bytes are written in place by the caller.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>

#include "host.h"
#include "runtime_internal.h"

namespace zrv::host {

StringRef MakeStringFilled(size_t capacity, uint32_t encoding,
                           const std::function<size_t(char* content, size_t capacity)>& fill) {
  if (capacity > INT32_MAX) throw HostError("a host string holds at most 2^31-1 bytes");
  REALstringStruct* s = internal::NewStringUnfilled(static_cast<int32_t>(capacity), encoding);
  if (s == nullptr) throw std::bad_alloc();
  StringRef string = StringRef::Adopt(s);
  // The content starts one byte into the string's block and is followed by a zero
  // byte; a string filled short ends earlier, its zero byte moved along with it.
  // The content is not cleared first: a file read into it would pay for writing
  // every byte twice, and what fill leaves unwritten is past the string's end.
  char* content = s->buffer + 1;
  const size_t written = fill(content, capacity);
  if (written > capacity) throw HostError("a string was filled past its capacity");
  if (written < capacity) {
    content[written] = 0;
    s->length = static_cast<int32_t>(written);
  }
  return string;
}

}  // namespace zrv::host
