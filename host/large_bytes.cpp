#include "large_bytes.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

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

#if defined(__SSE2__)
void StreamBytes16(char* to, const char* from, size_t bytes) {
  // Streaming stores need aligned destinations; the few bytes before the first
  // boundary and after the last whole block go through memcpy.
  size_t at = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
  if (at > bytes) at = bytes;
  std::memcpy(to, from, at);
  for (; at + 64 <= bytes; at += 64) {
    const auto* in = reinterpret_cast<const __m128i*>(from + at);
    auto* out = reinterpret_cast<__m128i*>(to + at);
    const __m128i a = _mm_loadu_si128(in);
    const __m128i b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2);
    const __m128i d = _mm_loadu_si128(in + 3);
    _mm_stream_si128(out, a);
    _mm_stream_si128(out + 1, b);
    _mm_stream_si128(out + 2, c);
    _mm_stream_si128(out + 3, d);
  }
  // Streaming stores are weakly ordered: fence them before anyone reads the copy.
  _mm_sfence();
  std::memcpy(to + at, from + at, bytes - at);
}

// Whole aligned vectors from the top of the destination down, four to a round with
// the round's loads before its stores; the first and last vector of the span are
// loaded first and stored last, unaligned, over bytes the loop may also write.
void CopyDown16(char* to, const char* from, size_t bytes) {
  if (bytes < 32) {
    std::memcpy(to, from, bytes);
    return;
  }
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + bytes - 16));
  // The highest offset at which `to` is 16-byte aligned and a whole vector fits.
  auto at = static_cast<ptrdiff_t>(((reinterpret_cast<uintptr_t>(to) + bytes - 16) & ~uintptr_t{15}) -
                                   reinterpret_cast<uintptr_t>(to));
  for (; at >= 48; at -= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at - 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at - 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at - 48));
    _mm_store_si128(reinterpret_cast<__m128i*>(to + at), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(to + at - 16), b);
    _mm_store_si128(reinterpret_cast<__m128i*>(to + at - 32), c);
    _mm_store_si128(reinterpret_cast<__m128i*>(to + at - 48), d);
  }
  for (; at >= 0; at -= 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(to + at),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - 16), tail);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void CopyDown32(char* to, const char* from, size_t bytes) {
  if (bytes < 64) {
    std::memcpy(to, from, bytes);
    return;
  }
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + bytes - 32));
  auto at = static_cast<ptrdiff_t>(((reinterpret_cast<uintptr_t>(to) + bytes - 32) & ~uintptr_t{31}) -
                                   reinterpret_cast<uintptr_t>(to));
  for (; at >= 96; at -= 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at - 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at - 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at - 96));
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + at), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + at - 32), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + at - 64), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + at - 96), d);
  }
  for (; at >= 0; at -= 32) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + at),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + bytes - 32), tail);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), head);
}

__attribute__((target("avx2"))) void StreamBytes32(char* to, const char* from, size_t bytes) {
  size_t at = (32 - (reinterpret_cast<uintptr_t>(to) & 31)) & 31;
  if (at > bytes) at = bytes;
  std::memcpy(to, from, at);
  for (; at + 128 <= bytes; at += 128) {
    const auto* in = reinterpret_cast<const __m256i*>(from + at);
    auto* out = reinterpret_cast<__m256i*>(to + at);
    const __m256i a = _mm256_loadu_si256(in);
    const __m256i b = _mm256_loadu_si256(in + 1);
    const __m256i c = _mm256_loadu_si256(in + 2);
    const __m256i d = _mm256_loadu_si256(in + 3);
    _mm256_stream_si256(out, a);
    _mm256_stream_si256(out + 1, b);
    _mm256_stream_si256(out + 2, c);
    _mm256_stream_si256(out + 3, d);
  }
  _mm_sfence();
  std::memcpy(to + at, from + at, bytes - at);
}

bool StreamBytes32Available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
void CopyDown32(char* to, const char* from, size_t bytes) { CopyDown16(to, from, bytes); }
void StreamBytes32(char* to, const char* from, size_t bytes) { StreamBytes16(to, from, bytes); }
bool StreamBytes32Available() { return false; }
#endif
#endif

bool CopiesDownward(const char* to, const char* from, size_t bytes) {
  const uintptr_t distance = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) & 4095;
  return bytes >= kDownwardCopyBytes && distance >= 1 && distance <= 63;
}

void CopyBytes(char* to, const char* from, size_t bytes) {
  // Most strings are short: memcpy at once.
  if (bytes < kDownwardCopyBytes) {
    std::memcpy(to, from, bytes);
    return;
  }
#if defined(__SSE2__)
  if (bytes < kStreamingCopyBytes && CopiesDownward(to, from, bytes)) {
    if (StreamBytes32Available()) {
      CopyDown32(to, from, bytes);
    } else {
      CopyDown16(to, from, bytes);
    }
    return;
  }
  if (bytes >= kStreamingCopyBytes) {
    // 32-byte stores where the processor has them: about 7% faster here than
    // 16-byte ones, copying 32 MiB from memory.
    if (StreamBytes32Available()) {
      StreamBytes32(to, from, bytes);
    } else {
      StreamBytes16(to, from, bytes);
    }
    return;
  }
#endif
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
