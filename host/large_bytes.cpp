#include "large_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "cpu_level.h"
#include "lowlevel/mapping_cache.h"

namespace zrv::host::internal {
namespace {

using lowlevel::MappingCache;
using lowlevel::Pages;

// A host that calls the same function over and over on large strings releases one
// result and makes the next of about the same size; four kept mappings cover the
// inputs and results of one call (lowlevel/mapping_cache.h). A string may live long
// after the call that made it, so a kept mapping serves it with just the pages it
// needs.
struct LargeBytes {
  // Live large blocks and their mappings' lengths; what is not here came from the heap.
  std::unordered_map<const char*, size_t> live;
  MappingCache kept{4, MappingCache::Fit::kExact};
};

LargeBytes& State() {
  // Never destroyed: strings held in static storage are released at exit.
  static LargeBytes* state = new LargeBytes;
  return *state;
}

}  // namespace

namespace {

char* Failed() {
  NoteAllocationFailure();
  return nullptr;
}

}  // namespace

char* AllocateBytes(size_t bytes) {
  if (bytes < kLargeBytes) {
    char* block = static_cast<char*>(std::malloc(bytes));
    return block != nullptr ? block : Failed();
  }
  const Pages m = State().kept.Take(bytes, false);
  if (m.base == nullptr) return Failed();
  try {
    State().live.emplace(m.base, m.length);
  } catch (const std::bad_alloc&) {
    MappingCache::Unmap(m);
    return Failed();
  }
  return m.base;
}

void ReleaseBytes(char* block) {
  if (block == nullptr) return;
  LargeBytes& state = State();
  if (!state.live.empty()) {
    const auto found = state.live.find(block);
    if (found != state.live.end()) {
      const Pages m{block, found->second};
      state.live.erase(found);
      state.kept.GiveBack(m);
      return;
    }
  }
  std::free(block);
}

const lowlevel::CopyKernels& HostCopyKernels() {
  static const lowlevel::CopyKernels& chosen = []() -> const lowlevel::CopyKernels& {
#if defined(ZRV_X86_KERNELS)
    // 32-byte stores where the processor has them: about 7% faster here than
    // 16-byte ones, streaming 32 MiB from memory.
    if (HostAtLeast(HostCpuLevel::kAvx2)) return lowlevel::Avx2CopyKernels();
    if (HostAtLeast(HostCpuLevel::kSse2)) return lowlevel::Sse2CopyKernels();
#endif
    return lowlevel::PlainCopyKernels();
  }();
  return chosen;
}

void CopyBytes(char* to, const char* from, size_t bytes) {
  // Most strings are short: memcpy at once.
  if (bytes < lowlevel::kDownwardCopyBytes) {
    std::memcpy(to, from, bytes);
    return;
  }
  if (bytes >= kStreamingCopyBytes) {
    HostCopyKernels().stream(to, from, bytes);
    return;
  }
  if (lowlevel::CopiesDownward(to, from, bytes)) {
    HostCopyKernels().copy_down(to, from, bytes);
    return;
  }
  std::memcpy(to, from, bytes);
}

void MarkUnusedTail(char* block, size_t used, size_t size) {
  if (block != nullptr && used < size) Poison(block + used, size - used);
}

size_t KeptMappings() { return State().kept.kept_mappings(); }
size_t KeptBytes() { return State().kept.kept_bytes(); }
size_t KeptHeldBytes() { return State().kept.held_bytes(); }
void ReleaseKeptBytes() { State().kept.Release(); }

}  // namespace zrv::host::internal
