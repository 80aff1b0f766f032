// Byte storage for the host's strings and string-data copies.
//
// Small blocks come from the C library's heap. Blocks of kLargeBytes or more get
// mappings of their own, aligned and advised for transparent huge pages, and the
// last few released are kept for the next large string: under the heap's defaults
// each large string would otherwise be a fresh mapping faulted in 4 KiB at a time
// and unmapped at release, which costs more than the copy that fills it.
//
// Not thread-safe, like the rest of the stand-in host.
#pragma once

#include <cstddef>

#include "lowlevel/copy_kernels.h"
#include "lowlevel/poison.h"

namespace zrv::host::internal {

// In sanitizer builds, `bytes` bytes at `p` become unaddressable (Poison) or
// addressable again (Unpoison), so that an access to storage the host keeps for
// later is reported as one to freed heap memory would be. Nothing in other builds.
using lowlevel::Poison;
using lowlevel::Unpoison;

// The C library's own default threshold for mappings: from it on, a freed block
// is often given back to the system and faulted in again for the next string (a
// host string of 1 MiB made and dropped per call cost more than its copy).
inline constexpr size_t kLargeBytes = size_t{128} << 10;

// `bytes` bytes of uninitialized storage, or null when they cannot be had. In
// sanitizer builds every byte past `bytes` up to the end of the storage is
// unaddressable, so a write beyond the block is caught.
char* AllocateBytes(size_t bytes);
// Gives back a block from AllocateBytes; null does nothing.
void ReleaseBytes(char* block);
// For a block of `size` bytes from AllocateBytes of which only the first `used`
// hold anything: in sanitizer builds the rest becomes unaddressable, as if the
// block had been asked for with `used` bytes. Does nothing in other builds.
void MarkUnusedTail(char* block, size_t used, size_t size);

// Whether the host failed to get memory (for string bytes, a record, a conversion)
// since the flag was last taken. A plug-in sees such a failure only as a nil or
// false answer, the same as many answers it may legitimately get; the flag lets
// the caller of a plug-in function tell a result that ran out of memory from a
// genuine nil. NoteAllocationFailure sets it; TakeAllocationFailure reads and clears it.
// Inline, as every call of a plug-in function takes the flag twice.
inline bool allocation_failed = false;
inline void NoteAllocationFailure() { allocation_failed = true; }
inline bool TakeAllocationFailure() {
  const bool failed = allocation_failed;
  allocation_failed = false;
  return failed;
}

// Copies `bytes` bytes from `from` to `to` (which do not overlap), as memcpy does.
// From kStreamingCopyBytes on the stores go straight to memory, past the caches
// (lowlevel/copy_kernels.h): a destination that large would not stay cached until
// it is read anyway. Below it the stores go through the cache, so that the string
// is still there when the program reads it: through memcpy, except where the
// destination lies 1 to 63 bytes past the source modulo 4 KiB, where the copy runs
// from the end down. A string's bytes start one byte into their block and a large
// block starts on a page, so a result copied out of a page-aligned buffer lands
// 1 byte past it modulo 4 KiB: the case the downward copy is for.
void CopyBytes(char* to, const char* from, size_t bytes);
// On this machine (32 MiB of last-level cache) streaming stores lose to memcpy at
// 8 MiB when the copy is read soon after, and win at 16 MiB whether it is read or not.
inline constexpr size_t kStreamingCopyBytes = size_t{12} << 20;
// The copy kernels chosen for this processor, once.
const lowlevel::CopyKernels& HostCopyKernels();

// Large mappings kept for reuse, their total length, and the length of those held
// as they are rather than lazily freed (never above 256 MiB; see large_bytes.cpp);
// ReleaseKeptBytes unmaps them (for a test, or a host that wants the memory back).
size_t KeptMappings();
size_t KeptBytes();
size_t KeptHeldBytes();
void ReleaseKeptBytes();

}  // namespace zrv::host::internal
