#include "frame/memory_blocks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Under AddressSanitizer the bytes reserved past a block's size are marked
// unaddressable, so that a write beyond the size is caught as it would be without
// the reserve.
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

// A handle points at the first field, the block's current address, so that code
// holding the handle always reaches the block wherever a resize moved it.
struct MasterBlock {
  char* data;
  int32_t size;
  int32_t locks;
  size_t reserved;  // bytes behind `data`, `size` or more
};

MasterBlock* Master(Handle h) { return reinterpret_cast<MasterBlock*>(h); }

// Marks the bytes past the block's size as unaddressable (sanitizer builds only).
void PoisonReserve([[maybe_unused]] const MasterBlock* master) {
#ifdef ZRV_BLOCKS_POISONED
  const auto size = static_cast<size_t>(master->size);
  ASAN_UNPOISON_MEMORY_REGION(master->data, size);
  ASAN_POISON_MEMORY_REGION(master->data + size, master->reserved - size);
#endif
}
void UnpoisonReserve([[maybe_unused]] const MasterBlock* master) {
#ifdef ZRV_BLOCKS_POISONED
  ASAN_UNPOISON_MEMORY_REGION(master->data, master->reserved);
#endif
}

HandleFaultHook faultHook = nullptr;
BufferFaultHook bufferFaultHook = nullptr;

bool Faulted(bool resize, int32_t size) { return faultHook != nullptr && faultHook(resize, size); }

}  // namespace

void SetHandleFaultHookForTesting(HandleFaultHook hook) { faultHook = hook; }

void SetBufferFaultHookForTesting(BufferFaultHook hook) { bufferFaultHook = hook; }

bool BufferFaulted(size_t bytes) { return bufferFaultHook != nullptr && bufferFaultHook(bytes); }

Handle NewHandle(int32_t size) {
  if (size < 0 || Faulted(false, size)) return nullptr;
  auto* master = static_cast<MasterBlock*>(std::malloc(sizeof(MasterBlock)));
  if (master == nullptr) return nullptr;
  // malloc(0) may give nil; a block of size 0 still needs an address of its own.
  master->data = static_cast<char*>(std::malloc(size == 0 ? 1 : static_cast<size_t>(size)));
  if (master->data == nullptr) {
    std::free(master);
    return nullptr;
  }
  master->size = size;
  master->locks = 0;
  master->reserved = size == 0 ? 1 : static_cast<size_t>(size);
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
    UnpoisonReserve(master);
    char* moved = static_cast<char*>(std::realloc(master->data, ahead));
    if (moved == nullptr && ahead > wanted) {
      ahead = wanted;
      moved = static_cast<char*>(std::realloc(master->data, ahead));
    }
    if (moved == nullptr) {
      PoisonReserve(master);
      return;
    }
    master->data = moved;
    master->reserved = ahead;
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
  UnpoisonReserve(Master(h));
  std::free(Master(h)->data);
  std::free(Master(h));
}
