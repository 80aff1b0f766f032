// When a result is written into its working buffer with streaming stores.
//
// Every string result is built in a working buffer and then copied by the host
// into its own string, so the buffer is read once more soon after it is written.
// A plain store first reads the line it writes into the cache; for a result the
// cache can hold until the host's copy, that is what lets the copy read from the
// cache. For a longer one it is traffic for nothing: the result has left the cache
// before the copy reaches it, and streaming stores, which go straight to memory,
// save that read. Measured on this machine (32 MiB of last-level cache, the host
// copying with streaming stores from 12 MiB on): concatenations of 6 and 12 MiB ran
// 1.3-1.8 times as fast through the cache; from 16 MiB on streaming was ahead (XOR
// of 16 MiB 5-15%, concatenations of 16 and 18 MiB 0-10%, 24 to 64 MiB 5-25%).
#ifndef ZRV_PLUGIN_COMMON_STREAMING_H_
#define ZRV_PLUGIN_COMMON_STREAMING_H_

#include <cstddef>

namespace zrv {

// Results of at least this many bytes are streamed; the bytes are the same either way.
inline constexpr size_t kStreamingResultBytes = size_t{16} << 20;

}  // namespace zrv

#endif  // ZRV_PLUGIN_COMMON_STREAMING_H_
