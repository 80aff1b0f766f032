#include "frame/memory_blocks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/copy_bytes.h"
#include "lowlevel/mapping_cache.h"
#include "lowlevel/pages.h"
#include "lowlevel/poison.h"

namespace {

// Under AddressSanitizer the bytes reserved past a block's size are marked
// unaddressable, so that a write beyond the size is caught as it would be without
// the reserve. The same holds for the unused tail of a large mapping and for a
// mapping kept for reuse.
using zrv::lowlevel::Poison;
using zrv::lowlevel::Unpoison;

// ---------------------------------------------------------------------------
// Large mappings
//
// The C library's heap serves a large request with a fresh mapping of 4 KiB pages
// (from 32 MiB on, whatever its threshold has learnt) and unmaps it on release, so
// a call that writes a 32 MiB result pays 8,192 page faults and the unmapping,
// every time. Large working memory and large blocks therefore get mappings of
// their own (lowlevel/pages.h): on Linux 2 MiB-aligned and advised for transparent
// huge pages, so that the kernel can back them with 2 MiB pages (16 faults for
// those 32 MiB), and everywhere mapped so that room set aside but never written
// costs address space only. The last two released are kept for the next call
// (lowlevel/mapping_cache.h): the working memory of one call is a buffer or a
// block or two. A kept mapping larger than a request serves it whole, and the
// excess is room for the block to grow into: all of it is released before the
// call returns.
using zrv::lowlevel::MappingCache;
using zrv::lowlevel::Pages;

constexpr size_t kGuardBytes = MappingCache::kGuardBytes;

constinit MappingCache cache(2, MappingCache::Fit::kAtLeast);

// ---------------------------------------------------------------------------
// Blocks

// A handle points at the first field, the block's current address, so that code
// holding the handle always reaches the block wherever a resize moved it.
struct MasterBlock {
  char* data;
  int32_t size;
  int32_t locks;
  size_t reserved;  // usable bytes behind `data`, `size` or more
  size_t mapped;    // length of the mapping behind `data`; 0 for the C heap
};

MasterBlock* Master(Handle h) { return reinterpret_cast<MasterBlock*>(h); }

// Marks the bytes past the block's size as unaddressable (sanitizer builds only).
void PoisonReserve(const MasterBlock* master) {
  const auto size = static_cast<size_t>(master->size);
  Unpoison(master->data, size);
  Poison(master->data + size, (master->mapped > 0 ? master->mapped : master->reserved) - size);
}
void UnpoisonReserve(const MasterBlock* master) {
  Unpoison(master->data, master->mapped > 0 ? master->mapped : master->reserved);
}

// Gives `master` room for `bytes` in new memory of its own: a mapping from
// kLargeWorkingBytes on, else the heap. False, with the block unchanged, when
// the memory cannot be had.
bool Place(MasterBlock* master, size_t bytes) {
  if (bytes >= kLargeWorkingBytes) {
    const Pages m = cache.Take(bytes, false);
    if (m.base == nullptr) return false;
    master->data = m.base;
    master->reserved = m.length - kGuardBytes;
    master->mapped = m.length;
    return true;
  }
  master->data = static_cast<char*>(std::malloc(bytes));
  if (master->data == nullptr) return false;
  master->reserved = bytes;
  master->mapped = 0;
  return true;
}

void Discard(const MasterBlock* master) {
  if (master->mapped > 0) {
    cache.GiveBack({master->data, master->mapped});
  } else {
    UnpoisonReserve(master);
    std::free(master->data);
  }
}

// Moves the block's content into `ahead` bytes or more. Where the system can move
// pages (lowlevel/pages.h), a mapped block is moved by the kernel, page tables and
// all, without a copy; otherwise it is copied into a new mapping (or a kept one),
// as a heap block that becomes large is; a small heap block is left to realloc.
bool Regrow(MasterBlock* master, size_t ahead) {
  const auto remap = zrv::lowlevel::SystemPages().remap;
  if (master->mapped > 0 && remap != nullptr) {
    const size_t length = MappingCache::LengthFor(ahead);
    UnpoisonReserve(master);
    zrv::lowlevel::Pages pages{master->data, master->mapped};
    if (!remap(&pages, length)) {
      PoisonReserve(master);
      return false;
    }
    master->data = pages.base;
    master->mapped = pages.length;
    master->reserved = pages.length - kGuardBytes;
    return true;
  }
  if (master->mapped > 0 || ahead >= kLargeWorkingBytes) {
    MasterBlock grown = *master;
    if (!Place(&grown, ahead)) return false;
    // Only the first `size` bytes are the block's; the reserve past them holds
    // nothing anyone may read (and is poisoned in sanitizer builds).
    zrv::CopyBytes(grown.data, master->data, static_cast<size_t>(master->size));
    Discard(master);
    *master = grown;
    return true;
  }
  UnpoisonReserve(master);
  char* moved = static_cast<char*>(std::realloc(master->data, ahead));
  if (moved == nullptr) {
    PoisonReserve(master);
    return false;
  }
  master->data = moved;
  master->reserved = ahead;
  return true;
}

HandleFaultHook faultHook = nullptr;
BufferFaultHook bufferFaultHook = nullptr;

bool Faulted(bool resize, int32_t size) { return faultHook != nullptr && faultHook(resize, size); }

}  // namespace

void SetHandleFaultHookForTesting(HandleFaultHook hook) { faultHook = hook; }

void SetBufferFaultHookForTesting(BufferFaultHook hook) { bufferFaultHook = hook; }

bool BufferFaulted(size_t bytes) { return bufferFaultHook != nullptr && bufferFaultHook(bytes); }

WorkingMemory AllocateWorkingMemory(size_t bytes, bool zeroed) {
  if (BufferFaulted(bytes)) return {nullptr, 0};
  if (bytes >= kLargeWorkingBytes) {
    const Pages m = cache.Take(bytes, zeroed);
    return {m.base, m.length};
  }
  // malloc(0) may give nil; an empty buffer still needs an address of its own.
  const size_t size = bytes == 0 ? 1 : bytes;
  return {zeroed ? std::calloc(size, 1) : std::malloc(size), 0};
}

void ReleaseWorkingMemory(WorkingMemory memory) {
  if (memory.data == nullptr) return;
  if (memory.held > 0) {
    cache.GiveBack({static_cast<char*>(memory.data), memory.held});
  } else {
    std::free(memory.data);
  }
}

void ReleaseCachedWorkingMemory() {
  cache.Release();
}

size_t CachedWorkingBytes() { return cache.kept_bytes(); }
size_t HeldWorkingBytes() { return cache.held_bytes(); }

Handle NewHandle(int32_t size) { return NewHandleReserving(size, size); }

Handle NewHandleReserving(int32_t size, int32_t reserve) {
  if (size < 0 || Faulted(false, size)) return nullptr;
  auto* master = static_cast<MasterBlock*>(std::malloc(sizeof(MasterBlock)));
  if (master == nullptr) return nullptr;
  master->size = size;
  master->locks = 0;
  // A block of size 0 still needs an address of its own.
  const auto wanted = size == 0 ? size_t{1} : static_cast<size_t>(size);
  const size_t room = reserve > size ? static_cast<size_t>(reserve) : wanted;
  // The reserve is a convenience: when it cannot be had, the size alone will do.
  if (!Place(master, room) && (room == wanted || !Place(master, wanted))) {
    std::free(master);
    return nullptr;
  }
  PoisonReserve(master);
  return &master->data;
}

void SetHandleSize(Handle h, int32_t size) {
  if (h == nullptr || size < 0) return;
  MasterBlock* master = Master(h);
  // A pinned block cannot move, and growing in place is not something the C heap
  // can promise: refuse, as the memory manager does for a locked handle.
  if (master->locks > 0 || Faulted(true, size)) return;
  const auto wanted = size == 0 ? size_t{1} : static_cast<size_t>(size);
  if (wanted > master->reserved) {
    // Callers grow their blocks in small steps (a builder by 4 KiB, the codecs by
    // about 1 KiB), and a block that moved at every step would be copied again and
    // again. So a growth reserves room ahead, at least doubling what is behind the
    // block, much as the memory manager grows a block in place into the free space
    // after it; the size callers see stays the size they asked for.
    size_t ahead = master->reserved * 2;
    if (ahead < wanted || ahead > size_t{INT32_MAX}) ahead = wanted;
    if (!Regrow(master, ahead) && (ahead == wanted || !Regrow(master, wanted))) return;
  }
  master->size = size;
  PoisonReserve(master);
}

int32_t GetHandleSize(Handle h) { return h != nullptr ? Master(h)->size : 0; }

void HLock(Handle h) {
  if (h != nullptr) ++Master(h)->locks;
}

void HUnlock(Handle h) {
  if (h != nullptr && Master(h)->locks > 0) --Master(h)->locks;
}

void DisposeHandle(Handle h) {
  if (h == nullptr) return;
  Discard(Master(h));
  std::free(Master(h));
}
