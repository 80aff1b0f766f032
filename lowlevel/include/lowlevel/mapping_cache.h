// Large mappings kept for reuse after release, for a side (the plug-in, the host)
// whose large buffers come and go with each call.
//
// A fresh mapping is faulted in page by page as it is first written, and unmapping
// it throws that work away; a host calling the same function over and over on large
// strings would pay both every time. So the last few mappings released are kept and
// handed out again. Up to kHeldLimitBytes of them (together) are simply held. Past
// that, a released mapping is kept only when one of about its size (within a factor
// of two) was released past that bound before, among the last kRecentSizes such: the
// sizes a caller comes back to. Such a one is lazily freed (lowlevel/pages.h): its
// pages stay where they are and the next buffer on it writes them without a fault,
// but the system may take them back whenever it is short of memory, before it would
// swap anything or refuse a request. Where the system cannot free lazily it is
// unmapped, as is a size not seen before. So what a side holds idle for certain
// stays at kHeldLimitBytes; a program that makes one large call, or calls of ever new
// sizes, holds nothing more (and its peak is what the call needs); one that repeats
// a large call pays its faults twice, then keeps at most a few mappings as large as
// its largest buffers, which the system has back as soon as it needs them. Unmapping
// everything past the bound made each call with a result past 256 MiB fault its
// buffer in anew (hex encoding of 256 MiB ran at a third of its speed at 64 MiB).
//
// A kept mapping serves a request when it is large enough and at most twice as
// large, so that a small request does not pin down a large one, which stays for the
// large call that comes back for it.
//
// Not thread-safe: each side is called on one thread at a time.
#ifndef ZRV_LOWLEVEL_MAPPING_CACHE_H_
#define ZRV_LOWLEVEL_MAPPING_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "lowlevel/pages.h"
#include "lowlevel/poison.h"

namespace zrv::lowlevel {

class MappingCache {
 public:
  // What a served request gets of a kept mapping larger than it needs.
  enum class Fit {
    // The whole mapping: the caller may use the excess as room to grow into. For
    // memory released before the call that took it returns, so the excess is held
    // for one call at most.
    kAtLeast,
    // Just the pages the request needs; the excess is given back at once. For memory
    // that may outlive the call (a host's string), which must not hold on to pages
    // a larger buffer faulted in for as long as it lives.
    kExact,
  };

  // Most mappings any cache keeps.
  static constexpr size_t kMostKept = 4;
  // Bytes of kept mappings held as they are, not lazily freed, at most.
  static constexpr size_t kHeldLimitBytes = size_t{256} << 20;
  // Sanitizer builds keep a few bytes past every request, even one that fills its
  // mapping exactly, so that a write past the end lands on poisoned memory.
#ifdef ZRV_MEMORY_POISONED
  static constexpr size_t kGuardBytes = 64;
#else
  static constexpr size_t kGuardBytes = 0;
#endif
  // Requests beyond this are refused outright: no buffer can legitimately be this
  // large, and the rounding must not wrap. A 32-bit build takes three quarters of
  // its size_t range instead: more than its address space can give, and still far
  // from wrapping.
  static constexpr size_t kLargestRequest =
      (uint64_t{1} << 40) < SIZE_MAX ? static_cast<size_t>(uint64_t{1} << 40) : SIZE_MAX / 4 * 3;

  // A cache keeping up to `kept` (1 to kMostKept) mappings, serving them as `fit`.
  constexpr MappingCache(size_t kept, Fit fit) : kept_limit_(kept), fit_(fit) {}

  // Pages for `bytes` bytes (1 or more): a kept mapping or a fresh one, none when
  // `bytes` is beyond kLargestRequest or the system has no room. Its length is
  // LengthFor(bytes) with Fit::kExact, that or more with kAtLeast; in sanitizer
  // builds every byte past `bytes` is poisoned. `zeroed` clears the bytes (a fresh
  // mapping is zero already); else a kept mapping holds what it last held.
  Pages Take(size_t bytes, bool zeroed);
  // Takes back pages from Take (as Take or a later remap left them), to keep or unmap.
  void GiveBack(Pages pages);
  // Unmaps every kept mapping and forgets the recent sizes.
  void Release();

  size_t kept_mappings() const { return count_; }
  // All kept bytes, and those of them held as they are rather than lazily freed
  // (never above kHeldLimitBytes).
  size_t kept_bytes() const { return bytes_; }
  size_t held_bytes() const { return held_bytes_; }

  // The mapping length for `bytes`: whole pages, not whole huge pages. Every full
  // 2 MiB of a mapping can be one huge page, and the part past the last of them is
  // small pages, so a buffer of 2^k bytes and a few of slack (a terminating zero,
  // room for a vector store) touches one 4 KiB page past the boundary instead of a
  // whole huge page.
  static constexpr size_t LengthFor(size_t bytes) {
    return (bytes + kGuardBytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  }
  // Gives `pages` back to the system, clearing their poison first.
  static void Unmap(Pages pages);

 private:
  static constexpr size_t kRecentSizes = 4;
  struct Kept {
    Pages pages;
    bool lazy = false;  // lazily freed: the system may have taken its memory back
  };

  Pages Unkeep(size_t i);
  bool MakeLazy(size_t i);
  bool Recurs(size_t length);

  size_t kept_limit_;
  Fit fit_;
  // Kept mappings, the most recently released first.
  Kept kept_[kMostKept] = {};
  size_t count_ = 0;
  size_t bytes_ = 0;
  size_t held_bytes_ = 0;
  // Lengths of the last kRecentSizes mappings released past kHeldLimitBytes, kept
  // or not; 0 for none yet.
  size_t recent_[kRecentSizes] = {};
  size_t recent_next_ = 0;
};

}  // namespace zrv::lowlevel

#endif  // ZRV_LOWLEVEL_MAPPING_CACHE_H_
