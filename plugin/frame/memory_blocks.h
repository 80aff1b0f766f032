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
#include <cstring>

using Handle = char**;

// A new block of `size` bytes (0 allowed), or nil for a negative size or when
// memory is short.
Handle NewHandle(int32_t size);
// As NewHandle, for a caller that knows a bound on the sizes it will ask for: room
// for `reserve` bytes is set aside at once, so that resizes up to it neither move
// nor copy the block. The block's size is `size` all the same, and every resize
// keeps the rules above (a pinned block still refuses). Room that is never written
// costs address space only, not memory. A `reserve` below `size` is `size`.
Handle NewHandleReserving(int32_t size, int32_t reserve);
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
  // Gives up the block without disposing of it.
  Handle release() {
    Handle h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(Handle h = nullptr) {
    DisposeHandle(h_);
    h_ = h;
  }

 private:
  Handle h_;
};

// Test seam: while set, the hook is asked before each working buffer is allocated
// (and before the text views' 32-bit forms and the plug-in's own string-data
// copies, which take the C heap directly) and makes that allocation fail by
// returning true; `bytes` is the size asked for.
using BufferFaultHook = bool (*)(size_t bytes);
void SetBufferFaultHookForTesting(BufferFaultHook hook);
// Whether the buffer fault hook refuses an allocation of `bytes`.
bool BufferFaulted(size_t bytes);

// Working memory of a call: `bytes` (0 allowed) on the C heap, or, from
// kLargeWorkingBytes on, in a mapping of its own (on Linux aligned and advised for
// transparent huge pages, so that filling it takes one fault per 2 MiB rather than
// one per 4 KiB page). `zeroed` clears the bytes; without it they are undefined.
// `data` is nil when the memory cannot be had or the buffer fault hook refuses it.
// The bytes past `bytes` are unaddressable in sanitizer builds.
struct WorkingMemory {
  void* data;
  size_t held;  // bytes of the mapping behind `data`; 0 for the C heap
};
WorkingMemory AllocateWorkingMemory(size_t bytes, bool zeroed);
// Releases what AllocateWorkingMemory gave; a nil `data` is allowed. A large
// mapping may be kept for a later call (see memory_blocks.cpp).
void ReleaseWorkingMemory(WorkingMemory memory);
// From this size on, working memory and memory blocks live in mappings of their own.
// It is the C library's own default threshold for mappings: from it on, under the
// heap's defaults, a block freed at the end of one call is often handed back to the
// system (unmapped, or trimmed off the heap's top) and faulted in again by the
// next, page by page. With the switch at 2 MiB a call with a 1 MiB result paid
// that every time (hex decode of 1 MiB ran at 1.5 GB/s, against 15 at 4 MiB).
inline constexpr size_t kLargeWorkingBytes = size_t{128} << 10;

// Gives back the large mappings kept for reuse (for tests, and for a host that
// wants its memory back between calls).
void ReleaseCachedWorkingMemory();
// How many bytes of mappings are kept for reuse right now, and how many of them
// are held as they are rather than lazily freed (see memory_blocks.cpp); the
// second is never above 256 MiB.
size_t CachedWorkingBytes();
size_t HeldWorkingBytes();

// A working buffer of `count` elements, released when it goes out of scope. `get()`
// is nil when the memory could not be had. ZeroedBuffer clears its elements, for
// buffers of which an element may be read before it is written; UninitializedBuffer
// leaves them undefined, for buffers written in full (or read only as far as they
// were written), where clearing would be one more pass over memory for nothing.
//
// A buffer of up to kInlineBytes lives in the object itself, on the caller's stack:
// most calls are on short strings, where a heap block would cost more than the
// work. The fault hook is asked all the same, so a refusal fails the same buffers
// at any size. Under AddressSanitizer every buffer takes the heap, whose block ends
// where the buffer does, so that a read past its end is still reported.
template <typename T, bool kZeroed>
class WorkingBuffer {
 public:
  explicit WorkingBuffer(size_t count) : memory_(Take(count)) {}
  WorkingBuffer(const WorkingBuffer&) = delete;
  WorkingBuffer& operator=(const WorkingBuffer&) = delete;
  ~WorkingBuffer() {
    if (memory_.data != static_cast<void*>(inline_)) ReleaseWorkingMemory(memory_);
  }

  T* get() const { return static_cast<T*>(memory_.data); }
  explicit operator bool() const { return memory_.data != nullptr; }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t kInlineBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr size_t kInlineBytes = 0;
#else
  static constexpr size_t kInlineBytes = 512;
#endif
#else
  static constexpr size_t kInlineBytes = 512;
#endif

  WorkingMemory Take(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return WorkingMemory{nullptr, 0};
    const size_t bytes = count * sizeof(T);
    if (kInlineBytes == 0 || bytes > kInlineBytes || alignof(T) > alignof(std::max_align_t)) {
      return AllocateWorkingMemory(bytes, kZeroed);
    }
    if (BufferFaulted(bytes)) return WorkingMemory{nullptr, 0};
    if constexpr (kZeroed) std::memset(inline_, 0, bytes);
    return WorkingMemory{inline_, 0};
  }

  alignas(std::max_align_t) unsigned char inline_[kInlineBytes > 0 ? kInlineBytes : 1];
  WorkingMemory memory_;
};

template <typename T>
using ZeroedBuffer = WorkingBuffer<T, true>;
template <typename T>
using UninitializedBuffer = WorkingBuffer<T, false>;

#endif  // ZRV_PLUGIN_FRAME_MEMORY_BLOCKS_H_
