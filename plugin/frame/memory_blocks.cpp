#include "frame/memory_blocks.h"

#include <cstdlib>

namespace {

// A handle points at the first field, the block's current address, so that code
// holding the handle always reaches the block wherever a resize moved it.
struct MasterBlock {
  char* data;
  int32_t size;
  int32_t locks;
};

MasterBlock* Master(Handle h) { return reinterpret_cast<MasterBlock*>(h); }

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
  return &master->data;
}

void SetHandleSize(Handle h, int32_t size) {
  if (h == nullptr || size < 0) return;
  MasterBlock* master = Master(h);
  // A pinned block cannot move, and growing in place is not something the C heap
  // can promise: refuse, as the memory manager does for a locked handle.
  if (master->locks > 0 || Faulted(true, size)) return;
  char* moved = static_cast<char*>(std::realloc(master->data, size == 0 ? 1 : static_cast<size_t>(size)));
  if (moved == nullptr) return;
  master->data = moved;
  master->size = size;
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
  std::free(Master(h)->data);
  std::free(Master(h));
}
