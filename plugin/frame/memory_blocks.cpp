#include "frame/memory_blocks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/copy_bytes.h"
#include "lowlevel/pages.h"

// Under AddressSanitizer the bytes reserved past a block's size are marked
// unaddressable, so that a write beyond the size is caught as it would be without
// the reserve. The same holds for the unused tail of a large mapping and for a
// mapping kept for reuse.
#if defined(__SANITIZE_ADDRESS__)
#define ZRV_BLOCKS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_BLOCKS_POISONED 1
#endif
#endif
#ifdef ZRV_BLOCKS_POISONED
#include <sanitizer/asan_interface.h>
#endif

namespace {

void Poison([[maybe_unused]] const char* p, [[maybe_unused]] size_t bytes) {
#ifdef ZRV_BLOCKS_POISONED
  ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
}
void Unpoison([[maybe_unused]] const char* p, [[maybe_unused]] size_t bytes) {
#ifdef ZRV_BLOCKS_POISONED
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
}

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
// costs address space only.
//
// The last two mappings released are kept and handed out again, so that a host
// calling the same function over and over on large strings stops faulting at all.
// Up to kHeldLimitBytes of them (together) are simply held. Past that, a released
// mapping is kept only when a mapping of about its size (within a factor of two)
// was released past that bound before, among the last kRecentSizes such: the sizes
// a host comes back to. Such a one is lazily freed (MADV_FREE): its pages stay
// where they are, and the next call that takes it writes them without a fault, but
// the kernel may take them back whenever it is short of memory, before it would
// swap anything or refuse a request. Where the system cannot free lazily, such a
// one is unmapped as well. A size not seen before is unmapped at once.
// So the memory the plug-in holds for certain after a call is at most
// kHeldLimitBytes; a program that makes one large call, or calls of ever new
// sizes, holds nothing more (and its peak is what the call needs); one that repeats
// a large call pays the faults twice and then keeps at most two mappings the size
// of its largest buffers, which the system has back as soon as it needs them, and
// two later large releases push out for good. Unmapping everything past the bound
// made a call with a 512 MiB result fault its buffer in anew every time: hex
// encoding of 256 MiB ran at a third of its speed at 64 MiB. ReleaseCachedWorkingMemory
// gives everything back at once.

using zrv::lowlevel::kPageBytes;
constexpr size_t kCachedMappings = 2;
constexpr size_t kHeldLimitBytes = size_t{256} << 20;
constexpr size_t kRecentSizes = 4;
// Requests beyond this are refused outright: no block or buffer of the plug-in can
// legitimately be this large, and the rounding below must not wrap. A 32-bit build
// takes three quarters of its size_t range instead: more than its address space can
// give, and still far from wrapping.
constexpr uint64_t kMappingBound = uint64_t{1} << 40;
constexpr size_t kLargestMapping =
    kMappingBound < SIZE_MAX ? static_cast<size_t>(kMappingBound) : SIZE_MAX / 4 * 3;

#ifdef ZRV_BLOCKS_POISONED
// Sanitizer builds keep a few bytes past every request, even one that fills its
// mapping exactly, so that a write past the end lands on poisoned memory.
constexpr size_t kGuardBytes = 64;
#else
constexpr size_t kGuardBytes = 0;
#endif

struct Mapping {
  char* base = nullptr;
  size_t length = 0;  // whole pages, from a 2 MiB boundary when a huge page fits
};

struct KeptMapping {
  Mapping mapping;
  bool lazy = false;  // lazily freed: the kernel may have taken its pages back
};

// Kept mappings, the most recently released first.
KeptMapping cached[kCachedMappings];
size_t cachedCount = 0;
size_t cachedBytes = 0;      // all kept mappings
size_t cachedHeldBytes = 0;  // those not lazily freed

// Lengths of the last kRecentSizes mappings released past kHeldLimitBytes, kept
// or not; 0 for none yet.
size_t recentSizes[kRecentSizes] = {};
size_t recentNext = 0;

// Whether a mapping of about `length` bytes was released past the bound lately;
// notes `length` among them either way.
bool Recurs(size_t length) {
  bool seen = false;
  for (const size_t recent : recentSizes) {
    if (recent != 0 && recent / 2 <= length && length / 2 <= recent) seen = true;
  }
  recentSizes[recentNext] = length;
  recentNext = (recentNext + 1) % kRecentSizes;
  return seen;
}

// Whole pages, not whole huge pages: every full 2 MiB of a mapping can be one huge
// page, and the part past the last of them is small pages. A buffer of 2^k bytes
// and a few of slack (a terminating zero, room for a vector store) then touches one
// 4 KiB page past the boundary instead of a whole huge page.
size_t MappingLengthFor(size_t bytes) {
  return (bytes + kGuardBytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

void Unmap(Mapping m) {
  // Shadow memory outlives the mapping: clear it, or a later mapping at the same
  // address would start out poisoned.
  Unpoison(m.base, m.length);
  zrv::lowlevel::SystemPages().unmap({m.base, m.length});
}

Mapping MapFresh(size_t length) {
  const zrv::lowlevel::Pages pages = zrv::lowlevel::SystemPages().map(length);
  return {pages.base, pages.length};
}

// Takes kept mapping `i` out of the cache.
Mapping Unkeep(size_t i) {
  const KeptMapping k = cached[i];
  for (size_t j = i + 1; j < cachedCount; ++j) cached[j - 1] = cached[j];
  --cachedCount;
  cachedBytes -= k.mapping.length;
  if (!k.lazy) cachedHeldBytes -= k.mapping.length;
  return k.mapping;
}

// A mapping of at least `length` bytes: the smallest kept one that is large enough
// and at most twice as large (a small request does not pin down the memory of a
// large one, which stays kept for the large call that comes back for it), else a
// fresh one. A fresh mapping reads as zeros; a kept one does not.
Mapping TakeMapping(size_t length, bool* fresh) {
  size_t best = 0;
  size_t bestLength = 0;  // 0: none found
  for (size_t i = 0; i < cachedCount && i < kCachedMappings; ++i) {
    const size_t kept = cached[i].mapping.length;
    if (kept >= length && kept / 2 <= length && (bestLength == 0 || kept < bestLength)) {
      best = i;
      bestLength = kept;
    }
  }
  if (bestLength != 0) {
    *fresh = false;
    return Unkeep(best);
  }
  *fresh = true;
  return MapFresh(length);
}

// Marks kept mapping `i` lazily freed; false when the system cannot (see
// lowlevel/pages.h), and the mapping is then best unmapped.
bool MakeLazy(size_t i) {
  KeptMapping& k = cached[i];
  if (!zrv::lowlevel::SystemPages().make_lazy({k.mapping.base, k.mapping.length})) return false;
  k.lazy = true;
  cachedHeldBytes -= k.mapping.length;
  return true;
}

// Keeps `m` for reuse (see above): the oldest kept mapping is dropped when two are
// kept already, and while the held bytes, `m`'s among them, are beyond
// kHeldLimitBytes, the oldest held one is lazily freed if its size recurs and
// unmapped if not (`m` itself among them when it alone is beyond the bound).
void GiveBackMapping(Mapping m) {
  Poison(m.base, m.length);  // kept memory is nobody's: any access is a fault
  if (cachedCount == kCachedMappings) Unmap(Unkeep(cachedCount - 1));
  for (size_t i = cachedCount; i > 0; --i) cached[i] = cached[i - 1];
  cached[0] = {m, false};
  ++cachedCount;
  cachedBytes += m.length;
  cachedHeldBytes += m.length;
  for (size_t i = cachedCount; i > 0 && cachedHeldBytes > kHeldLimitBytes; --i) {
    if (cached[i - 1].lazy) continue;
    if (!Recurs(cached[i - 1].mapping.length) || !MakeLazy(i - 1)) Unmap(Unkeep(i - 1));
  }
}

// A mapping for `bytes` with the bytes past them poisoned, or an empty one.
Mapping MapFor(size_t bytes, bool zeroed) {
  if (bytes > kLargestMapping) return {};
  bool fresh = false;
  const Mapping m = TakeMapping(MappingLengthFor(bytes), &fresh);
  if (m.base == nullptr) return {};
  Unpoison(m.base, bytes);
  Poison(m.base + bytes, m.length - bytes);
  if (zeroed && !fresh) std::memset(m.base, 0, bytes);
  return m;
}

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
    const Mapping m = MapFor(bytes, false);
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
    GiveBackMapping({master->data, master->mapped});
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
    const size_t length = MappingLengthFor(ahead);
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
    const Mapping m = MapFor(bytes, zeroed);
    return {m.base, m.length};
  }
  // malloc(0) may give nil; an empty buffer still needs an address of its own.
  const size_t size = bytes == 0 ? 1 : bytes;
  return {zeroed ? std::calloc(size, 1) : std::malloc(size), 0};
}

void ReleaseWorkingMemory(WorkingMemory memory) {
  if (memory.data == nullptr) return;
  if (memory.held > 0) {
    GiveBackMapping({static_cast<char*>(memory.data), memory.held});
  } else {
    std::free(memory.data);
  }
}

void ReleaseCachedWorkingMemory() {
  while (cachedCount > 0) Unmap(Unkeep(cachedCount - 1));
  for (size_t& recent : recentSizes) recent = 0;
  recentNext = 0;
}

size_t CachedWorkingBytes() { return cachedBytes; }
size_t HeldWorkingBytes() { return cachedHeldBytes; }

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
