// Relocatable memory blocks, after the platform memory manager's handles.
//
// A block is reached through a handle (a pointer to the block's current address); a
// resize may move it, and the handle stays valid. Sizes are signed 32-bit byte
// counts. Content is not cleared on allocation. Pinning (`HLock`) has no effect on
// where a block lives here; it is kept so that code that writes through a block
// marks the span in which the address must stay valid, and a resize of a pinned
// block fails as the platform's would. A growth reserves room beyond the new size,
// so a block grown in many small steps is not copied at each of them; the size a
// block reports is always the size last set.
#ifndef ZRV_PLUGIN_FRAME_MEMORY_BLOCKS_H_
#define ZRV_PLUGIN_FRAME_MEMORY_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Handle = char**;

// A new block of `size` bytes (0 allowed), or nil for a negative size or when
// memory is short.
Handle NewHandle(int32_t size);
// Resizes the block, keeping its first bytes up to the smaller of the two sizes.
// On failure (negative size, no memory, a pinned block) the block is unchanged:
// callers learn of it from `GetHandleSize`.
void SetHandleSize(Handle h, int32_t size);
// The block's current size; 0 for nil.
int32_t GetHandleSize(Handle h);
void HLock(Handle h);
void HUnlock(Handle h);
// Releases the block; nil is allowed.
void DisposeHandle(Handle h);

// Test seam: while set, the hook is asked before each allocation and resize and
// makes it fail by returning true. `resize` tells the two apart.
using HandleFaultHook = bool (*)(bool resize, int32_t size);
void SetHandleFaultHookForTesting(HandleFaultHook hook);

// Owns one block and disposes of it when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(Handle h = nullptr) : h_(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { DisposeHandle(h_); }

  Handle get() const { return h_; }
  void reset(Handle h = nullptr) {
    DisposeHandle(h_);
    h_ = h;
  }

 private:
  Handle h_;
};

// Test seam: while set, the hook is asked before each working buffer is allocated
// and makes that allocation fail by returning true; `bytes` is the size asked for.
using BufferFaultHook = bool (*)(size_t bytes);
void SetBufferFaultHookForTesting(BufferFaultHook hook);
// Whether the buffer fault hook refuses an allocation of `bytes`.
bool BufferFaulted(size_t bytes);

// A zero-filled working buffer of `count` elements on the C heap, released when it
// goes out of scope. `get()` is nil when the memory could not be had.
template <typename T>
class ZeroedBuffer {
 public:
  explicit ZeroedBuffer(size_t count)
      : p_(BufferFaulted(count * sizeof(T)) ? nullptr
                                            : static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)))) {}
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ~ZeroedBuffer() { std::free(p_); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

#endif  // ZRV_PLUGIN_FRAME_MEMORY_BLOCKS_H_
