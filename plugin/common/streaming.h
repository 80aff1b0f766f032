// When a result is written into its working buffer with streaming stores.
//
// Every string result is built in a working buffer and then copied by the host
// into its own string, so the buffer is read once more soon after it is written.
// A plain store first reads the line it writes into the cache; for a result the
// cache can hold until the host's copy, that is what lets the copy read from the
// cache. For a longer one it is traffic for nothing: the result has left the cache
// before the copy reaches it, and streaming stores, which go straight to memory,
// save that read. Measured on this machine (32 MiB of last-level cache), byte maps
// of 6 to 18 MiB ran up to twice as fast through the cache, 16 MiB was even, and
// from 24 MiB on streaming was 5-25% ahead.
#ifndef ZRV_PLUGIN_COMMON_STREAMING_H_
#define ZRV_PLUGIN_COMMON_STREAMING_H_

#include <cstddef>

namespace zrv {

// Results of at least this many bytes are streamed; the bytes are the same either way.
inline constexpr size_t kStreamingResultBytes = size_t{20} << 20;

}  // namespace zrv

#endif  // ZRV_PLUGIN_COMMON_STREAMING_H_
