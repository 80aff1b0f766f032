#include "large_bytes.h"

#include "cpu_level.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "lowlevel/pages.h"

namespace zrv::host::internal {
namespace {

using lowlevel::kPageBytes;
// A host that calls the same function over and over on large strings releases one
// result and makes the next of about the same size; a few kept mappings cover the
// inputs and results of one call. Up to kHeldLimitBytes of them together are held
// as they are. Past that a released mapping is kept only when one of about its size
// (within a factor of two) was released past the bound before, among the last
// kRecentSizes such: the sizes a host comes back to. It is then lazily freed
// (where the system can): the next string on it writes its pages without a fault unless the
// kernel, short of memory, took them back first, which it does before it swaps
// anything or refuses a request. A size not seen before is unmapped at once. So
// what the host holds idle for certain stays at kHeldLimitBytes; a program that
// makes one large call holds nothing more, and its peak is what the call needs; one
// that repeats large calls pays their faults twice, then keeps at most four
// mappings as large as its largest strings, which the system has back whenever it
// needs them. Unmapping everything past the bound made each call with a result
// past 256 MiB fault its string in anew: URL encoding of 256 MiB ran at a fifth of
// its speed at 64 MiB.
constexpr size_t kKeptLimit = 4;
constexpr size_t kHeldLimitBytes = size_t{256} << 20;
constexpr size_t kRecentSizes = 4;
// Far beyond any string (2^31 bytes); keeps the rounding below from wrapping. A
// 32-bit build takes three quarters of its size_t range instead: more than its
// address space can give, and still far from wrapping.
constexpr uint64_t kMappingBound = uint64_t{1} << 40;
constexpr size_t kLargestMapping =
    kMappingBound < SIZE_MAX ? static_cast<size_t>(kMappingBound) : SIZE_MAX / 4 * 3;

#ifdef ZRV_HOST_BYTES_POISONED
// Sanitizer builds keep a few bytes past every block, even one that fills its
// mapping exactly, so that a write past the end lands on poisoned memory.
constexpr size_t kGuardBytes = 64;
#else
constexpr size_t kGuardBytes = 0;
#endif

struct Mapping {
  char* base = nullptr;
  size_t length = 0;  // a multiple of kPageBytes
};

struct KeptMapping {
  Mapping mapping;
  bool lazy = false;  // lazily freed: the kernel may have taken its pages back
};

struct LargeBytes {
  // Live large blocks and their mappings' lengths; what is not here came from the heap.
  std::unordered_map<const char*, size_t> live;
  // Kept mappings, the most recently released first.
  KeptMapping kept[kKeptLimit];
  size_t keptCount = 0;
  size_t keptBytes = 0;      // all kept mappings
  size_t keptHeldBytes = 0;  // those not lazily freed
  // Lengths of the last kRecentSizes mappings released past kHeldLimitBytes, kept
  // or not; 0 for none yet.
  size_t recent[kRecentSizes] = {};
  size_t recentNext = 0;
};

LargeBytes& State() {
  // Never destroyed: strings held in static storage are released at exit.
  static LargeBytes* state = new LargeBytes;
  return *state;
}

// Whole pages, not whole huge pages: the start is 2 MiB-aligned so that every full
// 2 MiB can be one huge page, and the part past the last of them is small pages.
// A string of 2^k bytes, whose framing bytes spill just past a 2 MiB boundary,
// then touches one 4 KiB page there instead of a whole huge page.
size_t MappingLengthFor(size_t bytes) {
  return (bytes + kGuardBytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

void Unmap(Mapping m) {
  // Shadow memory outlives the mapping: a later mapping at the same address must
  // not start out poisoned.
  Unpoison(m.base, m.length);
  lowlevel::SystemPages().unmap({m.base, m.length});
}

Mapping MapFresh(size_t length) {
  const lowlevel::Pages pages = lowlevel::SystemPages().map(length);
  return {pages.base, pages.length};
}

// Takes kept mapping `i` out of the list.
Mapping Unkeep(size_t i) {
  LargeBytes& state = State();
  const KeptMapping k = state.kept[i];
  for (size_t j = i + 1; j < state.keptCount; ++j) state.kept[j - 1] = state.kept[j];
  --state.keptCount;
  state.keptBytes -= k.mapping.length;
  if (!k.lazy) state.keptHeldBytes -= k.mapping.length;
  return k.mapping;
}

// A mapping of exactly `length` bytes: the smallest kept one that is large enough
// and at most twice as large, its excess unmapped so that a smaller string does not
// hold on to pages a larger one faulted in, else a fresh one. A kept mapping more
// than twice as large is left for the large string that comes back for it.
Mapping TakeMapping(size_t length) {
  LargeBytes& state = State();
  size_t best = kKeptLimit;
  for (size_t i = 0; i < state.keptCount; ++i) {
    const size_t kept = state.kept[i].mapping.length;
    if (kept >= length && kept / 2 <= length && (best == kKeptLimit || kept < state.kept[best].mapping.length)) {
      best = i;
    }
  }
  if (best == kKeptLimit) return MapFresh(length);
  Mapping m = Unkeep(best);
  if (m.length > length) {
    Unpoison(m.base + length, m.length - length);
    lowlevel::SystemPages().trim({m.base, m.length}, length);
    m.length = length;
  }
  return m;
}

// Marks kept mapping `i` lazily freed; false when the system cannot (see
// lowlevel/pages.h), and the mapping is then best unmapped.
bool MakeLazy(size_t i) {
  LargeBytes& state = State();
  KeptMapping& k = state.kept[i];
  if (!lowlevel::SystemPages().make_lazy({k.mapping.base, k.mapping.length})) return false;
  k.lazy = true;
  state.keptHeldBytes -= k.mapping.length;
  return true;
}

// Whether a mapping of about `length` bytes was released past the bound lately;
// notes `length` among them either way.
bool Recurs(size_t length) {
  LargeBytes& state = State();
  bool seen = false;
  for (const size_t recent : state.recent) {
    if (recent != 0 && recent / 2 <= length && length / 2 <= recent) seen = true;
  }
  state.recent[state.recentNext] = length;
  state.recentNext = (state.recentNext + 1) % kRecentSizes;
  return seen;
}

// Keeps `m` for reuse: the oldest kept mapping is dropped when four are kept
// already, and while the held bytes, `m`'s among them, are beyond kHeldLimitBytes,
// the oldest held one is lazily freed if its size recurs and unmapped if not (`m`
// itself among them when it alone is beyond the bound).
void KeepMapping(Mapping m) {
  LargeBytes& state = State();
  Poison(m.base, m.length);  // kept memory is nobody's: any access is a fault
  if (state.keptCount == kKeptLimit) Unmap(Unkeep(state.keptCount - 1));
  for (size_t i = state.keptCount; i > 0; --i) state.kept[i] = state.kept[i - 1];
  state.kept[0] = {m, false};
  ++state.keptCount;
  state.keptBytes += m.length;
  state.keptHeldBytes += m.length;
  for (size_t i = state.keptCount; i > 0 && state.keptHeldBytes > kHeldLimitBytes; --i) {
    if (state.kept[i - 1].lazy) continue;
    if (!Recurs(state.kept[i - 1].mapping.length) || !MakeLazy(i - 1)) Unmap(Unkeep(i - 1));
  }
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
  if (bytes > kLargestMapping) return Failed();
  const Mapping m = TakeMapping(MappingLengthFor(bytes));
  if (m.base == nullptr) return Failed();
  try {
    State().live.emplace(m.base, m.length);
  } catch (const std::bad_alloc&) {
    Unmap(m);
    return Failed();
  }
  Unpoison(m.base, bytes);
  Poison(m.base + bytes, m.length - bytes);
  return m.base;
}

void ReleaseBytes(char* block) {
  if (block == nullptr) return;
  LargeBytes& state = State();
  if (!state.live.empty()) {
    const auto found = state.live.find(block);
    if (found != state.live.end()) {
      const Mapping m{block, found->second};
      state.live.erase(found);
      KeepMapping(m);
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

bool StreamBytes32Available() { return HostAtLeast(HostCpuLevel::kAvx2); }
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

size_t KeptMappings() { return State().keptCount; }
size_t KeptBytes() { return State().keptBytes; }
size_t KeptHeldBytes() { return State().keptHeldBytes; }

void ReleaseKeptBytes() {
  LargeBytes& state = State();
  while (state.keptCount > 0) Unmap(Unkeep(state.keptCount - 1));
  for (size_t& recent : state.recent) recent = 0;
  state.recentNext = 0;
}

}  // namespace zrv::host::internal
