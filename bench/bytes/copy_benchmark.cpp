// The copies of result bytes: the C library's memcpy beside the plug-in's CopyBytes
// and the host's, at 1 KiB to 4 MiB and at destinations 0 to 64 bytes past the source
// modulo 4 KiB (the second argument). A host string's bytes start one byte into
// their block and large buffers start on a page, so a result copied out of a
// page-aligned buffer lands one byte past it: the case that matters most is 1.
//
// Source and destination stay in the caches (the copy is repeated on the same
// bytes), so what is timed is the copy itself, not memory.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/copy_bytes.h"
#include "large_bytes.h"

namespace {

constexpr size_t kPage = 4096;

// Two page-aligned buffers, the source at a page and the destination `distance`
// bytes past one.
struct Placement {
  explicit Placement(size_t bytes, size_t distance)
      : from_storage(bytes + 2 * kPage, 1), to_storage(bytes + 2 * kPage, 2) {
    from = PageAligned(from_storage.data());
    to = PageAligned(to_storage.data()) + distance;
  }
  static char* PageAligned(char* p) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~uintptr_t{kPage - 1});
  }
  std::vector<char> from_storage;
  std::vector<char> to_storage;
  const char* from;
  char* to;
};

template <typename Copy>
void TimeCopy(benchmark::State& state, Copy copy) {
  const auto bytes = static_cast<size_t>(state.range(0));
  Placement placed(bytes, static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    copy(placed.to, placed.from, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void Placements(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bytes", "past"});
  for (const int64_t bytes : {int64_t{1} << 10, int64_t{4} << 10, int64_t{8} << 10, int64_t{16} << 10,
                              int64_t{64} << 10}) {
    for (const int64_t past : {0, 1, 8, 16, 31, 32, 33, 64}) b->Args({bytes, past});
  }
  // Beyond the first-level cache the downward copy must keep up with memcpy too.
  for (const int64_t bytes : {int64_t{256} << 10, int64_t{1} << 20, int64_t{4} << 20}) {
    for (const int64_t past : {0, 1, 33}) b->Args({bytes, past});
  }
}

void BM_Memcpy(benchmark::State& state) {
  TimeCopy(state, [](char* to, const char* from, size_t n) { std::memcpy(to, from, n); });
}
BENCHMARK(BM_Memcpy)->Apply(Placements);

void BM_PluginCopyBytes(benchmark::State& state) {
  TimeCopy(state, [](char* to, const char* from, size_t n) { zrv::CopyBytes(to, from, n); });
}
BENCHMARK(BM_PluginCopyBytes)->Apply(Placements);

void BM_HostCopyBytes(benchmark::State& state) {
  TimeCopy(state, [](char* to, const char* from, size_t n) { zrv::host::internal::CopyBytes(to, from, n); });
}
BENCHMARK(BM_HostCopyBytes)->Apply(Placements);

}  // namespace
